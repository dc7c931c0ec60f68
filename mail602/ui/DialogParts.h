#pragma once

#include <QByteArray>
#include <QtCore/qnamespace.h>

class QColor;
class QDialog;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QString;

// Pieces the mail bridge's dialogs share.

// An edit field over a code page 1250 text of the bridge, taking at most
// `limit` characters.
QLineEdit *textField(const QByteArray &value, int limit);
// The field's text for the bridge: code page 1250, at most `limit` bytes.
QByteArray fieldText(const QLineEdit *field, int limit);

QLabel *colouredLabel(const QString &text, const QColor &colour);

// OK (the default button, accepting) and cancel (rejecting), right-aligned.
QLayout *okCancelRow(QDialog *dialog, QPushButton *ok, QPushButton *cancel);

// A dialog without minimise, maximise or close box, as these dialogs are.
inline constexpr auto NoBorderIcons = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
