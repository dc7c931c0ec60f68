#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The record viewer: one log line in full, wrapped, read-only.
class TFInfo : public QDialog {
    Q_OBJECT
public:
    TFInfo(QWidget *owner, const QString &text);

    QPlainTextEdit *const Memo1;
    QPushButton *const CancelBtn;
};
