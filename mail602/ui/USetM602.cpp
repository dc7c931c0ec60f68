/*
 * Builds the Mail602 settings dialog from the settings it edits. Each field starts with the stored
 * code page 1250 text, and the two "..." buttons open the folder picker on their field. accept
 * writes all four fields back, cut to their limits; cancel writes nothing.
 */
#include "mail602/ui/USetM602.h"

#include "engine/HelpContext.h"
#include "mail602/Mail602Settings.h"
#include "mail602/ui/DialogParts.h"
#include "mail602/ui/USetDir.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The same limits build the fields and read them back in accept.
constexpr int TextLimit = Mail602Settings::TextLimit;
constexpr int PasswordLimit = Mail602Settings::PasswordLimit;

QPushButton *smallButton()
{
    auto *button = new QPushButton(QStringLiteral("..."));
    button->setFixedWidth(28);
    // Not an auto-default, so Enter goes to OK rather than to a focused "..." button.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TFSetM602::TFSetM602(QWidget *owner, Mail602Settings &settings)
    : QDialog(owner, NoBorderIcons)
    , MaskEdit1(textField(settings.configurationPath, TextLimit))
    , BitBtn3(smallButton())
    , MaskEdit2(textField(settings.workingDirectory, TextLimit))
    , BitBtn4(smallButton())
    , MaskEdit3(textField(settings.user, TextLimit))
    , MaskEdit4(textField(settings.password, PasswordLimit))
    , BitBtn2(new QPushButton(QStringLiteral("OK")))
    , BitBtn1(new QPushButton(QStringLiteral("Zrušit")))
    , m_settings(settings)
{
    setWindowTitle(QStringLiteral("Nastavení Mail602"));
    setProperty(HelpContext::Property, HelpContext::Mail602);

    // Password mode hides the text only on screen; accept stores it as typed.
    MaskEdit4->setEchoMode(QLineEdit::Password);
    // One '*' per character, whatever the style's own mask character is.
    MaskEdit4->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    MaskEdit1->setMinimumWidth(300);
    connect(BitBtn3, &QPushButton::clicked, this, [this]() { chooseFolder(MaskEdit1); });
    connect(BitBtn4, &QPushButton::clicked, this, [this]() { chooseFolder(MaskEdit2); });

    auto *paths = new QGridLayout;
    paths->addWidget(new QLabel(QStringLiteral("Cesta na základní konfigurační soubor:")), 0, 0, 1, 2);
    paths->addWidget(MaskEdit1, 1, 0);
    paths->addWidget(BitBtn3, 1, 1);
    paths->addWidget(new QLabel(QStringLiteral("Pracovní adresář")), 2, 0, 1, 2);
    paths->addWidget(MaskEdit2, 3, 0);
    paths->addWidget(BitBtn4, 3, 1);

    auto *user = new QGroupBox(QStringLiteral("Uživatel"));
    auto *userFields = new QGridLayout(user);
    userFields->addWidget(new QLabel(QStringLiteral("Jméno:")), 0, 0);
    userFields->addWidget(MaskEdit3, 0, 1);
    userFields->addWidget(new QLabel(QStringLiteral("Heslo:")), 1, 0);
    userFields->addWidget(MaskEdit4, 1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(paths);
    layout->addWidget(user);
    layout->addLayout(okCancelRow(this, BitBtn2, BitBtn1));
    // The dialog takes the size its contents ask for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFSetM602::chooseFolder(QLineEdit *field)
{
    // The picker edits a copy; when it is cancelled the copy keeps the field's old text, so
    // writing it back changes nothing.
    QString folder = field->text();
    TFSetDir picker(this, folder);
    // The result of exec is not checked, because folder carries the outcome either way.
    picker.exec();
    field->setText(folder);
}

void TFSetM602::accept()
{
    m_settings.configurationPath = fieldText(MaskEdit1, TextLimit);
    m_settings.workingDirectory = fieldText(MaskEdit2, TextLimit);
    m_settings.user = fieldText(MaskEdit3, TextLimit);
    m_settings.password = fieldText(MaskEdit4, PasswordLimit);
    QDialog::accept();
}
