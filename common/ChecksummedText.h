#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The agent's small state files are text: a first line that names the
// format, one line per record, and a last line "sum " with the SHA-256 of
// everything before it, so a file cut short by a crash or edited by hand is
// recognised instead of believed.
QByteArray checkedText(const QByteArray &format, const QByteArray &records);
// The record lines of such text, or nothing, with the reason, for bytes
// that are more than maxBytes, not whole, or of another format.
std::optional<QList<QByteArray>> checkedRecords(
    QByteArrayView bytes, const QByteArray &format, qint64 maxBytes, QString *reason);

// Bytes written as lower-case hexadecimal, or nothing for any other text.
std::optional<QByteArray> bytesFromHex(QByteArrayView text);
