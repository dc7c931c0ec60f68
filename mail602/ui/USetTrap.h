#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
struct Mail602Settings;

// The local TRAPs: recipient, address type, subject and the two texts the
// agent mails when the exchange stops and starts answering. They are copied
// into the bridge's settings only on OK and act with the next notice.
class TFSetTrap : public QDialog {
    Q_OBJECT
public:
    TFSetTrap(QWidget *owner, Mail602Settings &settings);

    void accept() override;

    QLineEdit *const MaskEdit3;  // recipient
    QComboBox *const ComboBox1;  // address type; each entry holds its letter
    QLineEdit *const MaskEdit4;  // subject
    QLineEdit *const MaskEdit2;  // link-lost text
    QLineEdit *const MaskEdit1;  // link-restored text
    QPushButton *const BitBtn2;  // OK
    QPushButton *const BitBtn1;  // "Zrušit"

private:
    Mail602Settings &m_settings;
};

// The address types offered, in their order, with the letter each stands
// for (0: none). No entry offers 'F'.
struct AddressTypeChoice {
    const char *caption;  // UTF-8
    std::uint8_t letter;
};
inline constexpr AddressTypeChoice AddressTypeChoices[] = {
    {"--------", 0},
    {"Internet", 'I'},
    {"Sms", 'Q'},
    {"Mail602-vnější", 'V'},
    {"Mail602-lokální", 'L'},
    {"Zmodem", 'Z'},
};
