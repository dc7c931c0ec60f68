#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
struct Mail602Settings;

// The Mail602 link settings: configuration path, working directory, user
// and password. They are copied into the bridge's settings only on OK and
// act at the agent's next start.
class TFSetM602 : public QDialog {
    Q_OBJECT
public:
    TFSetM602(QWidget *owner, Mail602Settings &settings);

    void accept() override;

    QLineEdit *const MaskEdit1;  // configuration path
    QPushButton *const BitBtn3;  // picks MaskEdit1's folder
    QLineEdit *const MaskEdit2;  // working directory
    QPushButton *const BitBtn4;  // picks MaskEdit2's folder
    QLineEdit *const MaskEdit3;  // user
    QLineEdit *const MaskEdit4;  // password, shown as '*'
    QPushButton *const BitBtn2;  // OK
    QPushButton *const BitBtn1;  // "Zrušit"

private:
    void chooseFolder(QLineEdit *field);

    Mail602Settings &m_settings;
};
