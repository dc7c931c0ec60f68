#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The accounting settings: download on or off, the accounting file, and
// forwarding to TCP/IP clients. The values it was given change only on OK.
class TFSetUct : public QDialog {
    Q_OBJECT
public:
    // Asks for a file, proposing a name; the full name chosen, or empty.
    using FileChooser = std::function<QString(QWidget *parent, const QString &proposed)>;

    TFSetUct(QWidget *owner, bool &readUct, bool &sendUct, QString &uctFile);

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void accept() override;

    QCheckBox *const CheckBoxUR;
    QLineEdit *const EditUR;
    QPushButton *const Button1;  // "Vyhledat"
    QCheckBox *const CheckBoxIP;
    QPushButton *const BitBtnOK;
    QPushButton *const BitBtnCancel;

private:
    void Button1Click();

    bool &m_readUct;
    bool &m_sendUct;
    QString &m_uctFile;
    FileChooser m_chooseFile;
};
