#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Small state files of the agent are text lines closed by a line "sum " with
// the SHA-256 of everything before it, so a file cut short by a crash or
// edited by hand is recognised instead of believed.
QByteArray withChecksum(const QByteArray &body);
// The body of such text, or nothing with the reason.
std::optional<QByteArray> bodyWithMatchingChecksum(QByteArrayView bytes, QString *reason);

// Bytes written as lower-case hexadecimal, or nothing for any other text.
std::optional<QByteArray> bytesFromHex(QByteArrayView text);
