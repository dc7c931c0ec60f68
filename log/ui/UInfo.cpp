/*
 * Builds a dialog showing one text in a read-only editor wrapped at the widget's width, with a
 * cancel button that closes it by rejecting.
 */
#include "log/ui/UInfo.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFInfo::TFInfo(QWidget *owner, const QString &text)
    : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , Memo1(new QPlainTextEdit)
    , CancelBtn(new QPushButton(QStringLiteral("Zrušit")))
{
    setWindowTitle(QStringLiteral("Info"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setPlainText(text);

    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto *panel = new QHBoxLayout;
    panel->addStretch();
    panel->addWidget(CancelBtn);

    auto *layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the editor every bit of height the button row does not need.
    layout->addWidget(Memo1, 1);
    layout->addLayout(panel);
    resize(400, 200);
}
