/*
 * Builds the log settings dialog: six check boxes start from the flags it was given, and only
 * accept() copies them back, so Cancel leaves the flags as they were. The flags are held by
 * reference, so they must outlive the dialog. Extent is neither shown nor changed here.
 */
#include "log/ui/USetPis.h"

#include "engine/HelpContext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A dark blue column heading, coloured through the palette's WindowText role.
QLabel *navyLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label->setPalette(palette);
    return label;
}

}  // namespace

TFSetPis::TFSetPis(QWidget *owner, LogFlags &flags)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , CheckBox1(new QCheckBox(QStringLiteral("Příjmy dat")))
    , CheckBox6(new QCheckBox(QStringLiteral("Příjmy prázdné")))
    , CheckBox2(new QCheckBox(QStringLiteral("Výstupy dat z TCP/IP")))
    , CheckBox5(new QCheckBox(QStringLiteral("Výstupy lokálních dat")))
    , CheckBox3(new QCheckBox(QStringLiteral("Příjmy")))
    , CheckBox4(new QCheckBox(QStringLiteral("Výstupy")))
    , OKBtn(new QPushButton(QStringLiteral("OK")))
    , CancelBtn(new QPushButton(QStringLiteral("Zrušit")))
    , m_flags(flags)
{
    setWindowTitle(QStringLiteral("Nastavení Logu"));
    setProperty(HelpContext::Property, HelpContext::LogSettings);

    CheckBox1->setChecked(flags.Com_In);
    CheckBox6->setChecked(flags.Com_PureIn);
    CheckBox2->setChecked(flags.Com_Out);
    CheckBox5->setChecked(flags.Com_LocOut);
    CheckBox3->setChecked(flags.TCP_IP_In);
    CheckBox4->setChecked(flags.TCP_IP_Out);

    auto *group = new QGroupBox;
    auto *columns = new QGridLayout(group);
    // Serial switches go in column 0 and TCP/IP switches in column 1; row 3 is an empty gap of at
    // least 10 pixels between Com_In and Com_PureIn above and Com_Out and Com_LocOut below.
    columns->addWidget(navyLabel(QStringLiteral("Sériová komunikace:")), 0, 0);
    columns->addWidget(navyLabel(QStringLiteral("Komunikace TCP/IP:")), 0, 1);
    columns->addWidget(CheckBox1, 1, 0);
    columns->addWidget(CheckBox6, 2, 0);
    columns->setRowMinimumHeight(3, 10);
    columns->addWidget(CheckBox2, 4, 0);
    columns->addWidget(CheckBox5, 5, 0);
    columns->addWidget(CheckBox3, 1, 1);
    columns->addWidget(CheckBox4, 2, 1);
    columns->setColumnMinimumWidth(0, 170);

    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // In the middle of the screen, not of the main window.
    adjustSize();
    // adjustSize must come first so that rect() has the final size; the dialog's centre is then
    // put on the centre of its screen's available area.
    move(screen()->availableGeometry().center() - rect().center());
}

void TFSetPis::accept()
{
    // Each box writes back the flag the constructor loaded it from; a new switch needs both
    // places.
    m_flags.Com_In = CheckBox1->isChecked();
    m_flags.Com_PureIn = CheckBox6->isChecked();
    m_flags.Com_Out = CheckBox2->isChecked();
    m_flags.Com_LocOut = CheckBox5->isChecked();
    m_flags.TCP_IP_In = CheckBox3->isChecked();
    m_flags.TCP_IP_Out = CheckBox4->isChecked();
    QDialog::accept();
}
