/*
 * Small builders the bridge's dialogs share: edit fields that convert between code page 1250 bytes
 * and Qt text, a label in a fixed colour, and an OK and cancel row wired to a dialog's accept and
 * reject.
 */
#include "mail602/ui/DialogParts.h"

#include "common/Cp1250.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QLineEdit *textField(const QByteArray &value, int limit)
{
    auto *field = new QLineEdit;
    field->setMaxLength(limit);
    field->setText(fromCp1250(value));
    return field;
}

QByteArray fieldText(const QLineEdit *field, int limit)
{
    // The cut is made on the converted bytes, so the limit counts bytes.
    return toCp1250(field->text()).left(limit);
}

QLabel *colouredLabel(const QString &text, const QColor &colour)
{
    auto *label = new QLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLayout *okCancelRow(QDialog *dialog, QPushButton *ok, QPushButton *cancel)
{
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
