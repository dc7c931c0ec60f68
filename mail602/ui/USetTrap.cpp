/*
 * Builds the local-TRAP settings dialog: recipient, address type, subject and the link-lost and
 * link-restored texts, each filled from the stored settings. The address-type list keeps each
 * choice's letter as item data, so accept reads the letter back, not the caption. accept writes
 * the texts back, cut to their limits, and writes the letter only when an entry is selected;
 * cancel changes nothing.
 */
#include "mail602/ui/USetTrap.h"

#include "engine/HelpContext.h"
#include "mail602/Mail602Settings.h"
#include "mail602/ui/DialogParts.h"

#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int TextLimit = Mail602Settings::TextLimit;

QComboBox *addressTypeList(std::uint8_t stored)
{
    auto *list = new QComboBox;
    // Entries come in AddressTypeChoices order; the first, letter 0, stands for no type.
    for (const AddressTypeChoice &choice : AddressTypeChoices)
        list->addItem(QString::fromUtf8(choice.caption), int(choice.letter));
    // A letter no entry stands for selects nothing, and is kept on OK.
    list->setCurrentIndex(list->findData(int(stored)));
    return list;
}

}  // namespace

TFSetTrap::TFSetTrap(QWidget *owner, Mail602Settings &settings)
    : QDialog(owner, NoBorderIcons)
    , MaskEdit3(textField(settings.recipient, TextLimit))
    , ComboBox1(addressTypeList(settings.addressType))
    , MaskEdit4(textField(settings.subject, TextLimit))
    , MaskEdit2(textField(settings.linkLostText, TextLimit))
    , MaskEdit1(textField(settings.linkRestoredText, TextLimit))
    , BitBtn2(new QPushButton(QStringLiteral("OK")))
    , BitBtn1(new QPushButton(QStringLiteral("Zrušit")))
    , m_settings(settings)
{
    setWindowTitle(QStringLiteral("Nastavení lokálních TRAPů"));
    setProperty(HelpContext::Property, HelpContext::LocalTraps);
    MaskEdit3->setMinimumWidth(260);

    auto *recipient = new QGroupBox(QStringLiteral("Adresát"));
    auto *recipientFields = new QGridLayout(recipient);
    recipientFields->addWidget(new QLabel(QStringLiteral("Jméno:")), 0, 0);
    recipientFields->addWidget(MaskEdit3, 0, 1);
    recipientFields->addWidget(new QLabel(QStringLiteral("Typ adresy:")), 1, 0);
    // Aligned left, so the list keeps its own width instead of stretching under the recipient
    // field.
    recipientFields->addWidget(ComboBox1, 1, 1, Qt::AlignLeft);

    auto *texts = new QGridLayout;
    texts->addWidget(new QLabel(QStringLiteral("Subject:")), 0, 0);
    texts->addWidget(MaskEdit4, 1, 0);
    texts->addWidget(colouredLabel(QStringLiteral("Chyba komunikace s ústřednou"), Qt::red), 2, 0);
    texts->addWidget(MaskEdit2, 3, 0);
    texts->addWidget(colouredLabel(QStringLiteral("Obnova komunikace s ústřednou"), QColor(0, 128, 0)), 4, 0);
    texts->addWidget(MaskEdit1, 5, 0);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(recipient);
    layout->addLayout(texts);
    layout->addLayout(okCancelRow(this, BitBtn2, BitBtn1));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // In the middle of the screen, not of the main window.
    adjustSize();
    // adjustSize has already set the final size, so rect() is right: a 300 by 200 dialog on a 1920
    // by 1040 screen area goes to (959, 519) minus (149, 99), that is (810, 420).
    move(screen()->availableGeometry().center() - rect().center());
}

void TFSetTrap::accept()
{
    m_settings.recipient = fieldText(MaskEdit3, TextLimit);
    // Index -1 means the stored letter matched no entry, for example 'F', and that letter is left
    // as it was.
    if (ComboBox1->currentIndex() >= 0)
        m_settings.addressType = std::uint8_t(ComboBox1->currentData().toInt());
    m_settings.subject = fieldText(MaskEdit4, TextLimit);
    m_settings.linkLostText = fieldText(MaskEdit2, TextLimit);
    m_settings.linkRestoredText = fieldText(MaskEdit1, TextLimit);
    QDialog::accept();
}
