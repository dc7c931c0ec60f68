#pragma once

#include "log/LogFlags.h"

#include <QDialog>

class QCheckBox;
class QPushButton;

// The log settings dialog: six of the log categories, written into the
// flags it was given only when the user confirms with OK.
class TFSetPis : public QDialog {
    Q_OBJECT
public:
    TFSetPis(QWidget *owner, LogFlags &flags);

    void accept() override;

    QCheckBox *const CheckBox1;  // Com_In
    QCheckBox *const CheckBox6;  // Com_PureIn
    QCheckBox *const CheckBox2;  // Com_Out
    QCheckBox *const CheckBox5;  // Com_LocOut
    QCheckBox *const CheckBox3;  // TCP/IP_In
    QCheckBox *const CheckBox4;  // TCP/IP_Out
    QPushButton *const OKBtn;
    QPushButton *const CancelBtn;

private:
    LogFlags &m_flags;
};
