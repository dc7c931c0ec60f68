#pragma once

#include "link/PortChoice.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// The serial port selection: one device out of the choices. On OK the
// chosen device is written into the device it was given; on any other
// closing, or with nothing chosen, that stays as it was.
class TFSetPort : public QDialog {
    Q_OBJECT
public:
    TFSetPort(QWidget *owner, QString &device, const QList<PortChoice> &choices);

    void accept() override;

    QLabel *const Label1;
    QComboBox *const ComboBox1;
    QPushButton *const BitBtn1;  // OK
    QPushButton *const BitBtn2;  // Cancel, the default and the Esc button

private:
    QString &m_device;
    QList<PortChoice> m_choices;
};
