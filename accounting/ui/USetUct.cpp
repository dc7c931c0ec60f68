/*
 * A modal dialog that shows three accounting settings bound by reference and writes them back only
 * in accept, so Cancel leaves the caller's values as they were. The file name is typed or picked
 * through a replaceable chooser, which starts as the platform save dialog.
 */
#include "accounting/ui/USetUct.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The platform's save dialog without filter or title. The accounting file is
// appended to, never replaced, so choosing an existing one asks nothing.
QString chooseSaveFile(QWidget *parent, const QString &proposed)
{
    return QFileDialog::getSaveFileName(
        parent, QString(), proposed, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
}

}  // namespace

// The widgets are made without a parent and are taken over by the layouts below; the chooser stays
// chooseSaveFile until setFileChooser replaces it.
TFSetUct::TFSetUct(QWidget *owner, bool &readUct, bool &sendUct, QString &uctFile)
    : QDialog(owner)
    , CheckBoxUR(new QCheckBox(QStringLiteral("Stahovat účtovací data")))
    , EditUR(new QLineEdit)
    , Button1(new QPushButton(QStringLiteral("Vyhledat")))
    , CheckBoxIP(new QCheckBox(QStringLiteral("Předávat účtovací data na IP")))
    , BitBtnOK(new QPushButton(QStringLiteral("OK")))
    , BitBtnCancel(new QPushButton(QStringLiteral("Cancel")))
    , m_readUct(readUct)
    , m_sendUct(sendUct)
    , m_uctFile(uctFile)
    , m_chooseFile(chooseSaveFile)
{
    setWindowTitle(QStringLiteral("Nastavení účtování"));

    CheckBoxUR->setChecked(readUct);
    CheckBoxIP->setChecked(sendUct);
    EditUR->setText(uctFile);
    // The file field is editable only while download is ticked, now and through the toggled
    // connection below.
    EditUR->setEnabled(readUct);
    EditUR->setMinimumWidth(260);
    connect(CheckBoxUR, &QCheckBox::toggled, EditUR, &QLineEdit::setEnabled);
    connect(Button1, &QPushButton::clicked, this, &TFSetUct::Button1Click);

    auto *panel = new QFrame;
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *inside = new QGridLayout(panel);
    inside->addWidget(CheckBoxUR, 0, 0, 1, 2);
    inside->addWidget(new QLabel(QStringLiteral("Účtovací soubor:")), 1, 0, 1, 2);
    inside->addWidget(EditUR, 2, 0);
    inside->addWidget(Button1, 2, 1);
    inside->addWidget(CheckBoxIP, 3, 0, 1, 2);

    BitBtnOK->setDefault(true);
    connect(BitBtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    // A fixed size: the dialog cannot be resized and follows its layout's size hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFSetUct::Button1Click()
{
    const QString chosen = m_chooseFile(this, EditUR->text());
    // An empty result, as when the chooser is cancelled, keeps the name already in the field.
    if (!chosen.isEmpty())
        EditUR->setText(chosen);
}

void TFSetUct::accept()
{
    m_sendUct = CheckBoxIP->isChecked();
    m_readUct = CheckBoxUR->isChecked();
    // The name is stored as it stands, even while the field is disabled.
    m_uctFile = EditUR->text();
    QDialog::accept();
}
