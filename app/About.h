#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: product, version, maker's notice and pictures of ours. A
// double click on the notice shows the build's date and time.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *owner);

    QLabel *const ProductName;
    QLabel *const Version;
    QLabel *const Label2;  // the maker's notice
    QLabel *const Label3;  // information, empty until asked for
    QPushButton *const OKButton;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Label2DblClick();
};
