/*
 * Builds the About dialog by hand with fixed pixel geometry. A drawn logo sits beside a sunken
 * panel that holds the product name, version, notice and an empty info label, and one button
 * closes the dialog. An event filter on the notice label catches double clicks and fills the info
 * label with the build stamp.
 */
#include "app/About.h"

#include "app/AgentIcon.h"
#include "common/BuildInfo.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

TAboutBox::TAboutBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ProductName(new QLabel(QStringLiteral("Tarvo Agent")))
    , Version(new QLabel(QStringLiteral("Verze ") + productVersion()))
    , Label2(new QLabel(QStringLiteral("Spojení pobočkové ústředny Tarvo\ns její sítí, poštou a účtováním.")))
    , Label3(new QLabel)
    , OKButton(new QPushButton(QStringLiteral("Zrušit")))
{
    setWindowTitle(QStringLiteral("O aplikaci"));
    setFixedSize(348, 227);

    auto *logo = new QLabel(this);
    logo->setPixmap(agentLogo());
    logo->setGeometry(8, 8, 77, 49);

    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(92, 8, 248, 168);
    // The product name is drawn bold, two points larger than the default, in navy.
    QFont bold = ProductName->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    ProductName->setFont(bold);
    QPalette navy = ProductName->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ProductName->setPalette(navy);
    auto *icon = new QLabel(panel);
    icon->setPixmap(agentIconPixmap(32));
    icon->setScaledContents(true);
    icon->setGeometry(196, 10, 41, 41);
    // The labels are made without a parent in the initializer list and only get the panel here,
    // which from then on deletes them with itself.
    ProductName->setParent(panel);
    ProductName->setGeometry(10, 10, 180, 22);
    Version->setParent(panel);
    Version->setGeometry(10, 36, 180, 18);
    Label2->setParent(panel);
    Label2->setWordWrap(true);
    Label2->setGeometry(10, 64, 228, 56);
    // The dialog filters the notice's events itself, since a plain QLabel has no double-click
    // signal.
    Label2->installEventFilter(this);
    Label3->setParent(panel);
    Label3->setGeometry(10, 128, 228, 30);

    OKButton->setParent(this);
    OKButton->setGeometry(137, 186, 75, 25);
    OKButton->setDefault(true);
    // The only button rejects the dialog, so exec returns Rejected; as the default button it is
    // pressed by Enter.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    // Only double clicks on the notice are acted on, and the event still goes on to the base
    // filter, so the label handles it as usual.
    if (watched == Label2 && event->type() == QEvent::MouseButtonDblClick)
        Label2DblClick();
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::Label2DblClick()
{
    Label3->setText(buildStamp());
}
