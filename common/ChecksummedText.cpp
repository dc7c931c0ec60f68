/*
 * Writes and checks text closed by a hash line: checkedText appends "sum " and the lower-case hex
 * SHA-256 of everything before it, and checkedRecords accepts bytes only when that line matches
 * again and the first line is the expected format.
 */
#include "common/ChecksummedText.h"

#include <QCryptographicHash>

namespace {

QByteArray checksum(QByteArrayView body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

bool isLowerHex(QByteArrayView text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    // Odd lengths fail even when every character is a hex digit, so "abc" gives nothing.
    return text.size() % 2 == 0;
}

}  // namespace

QByteArray checkedText(const QByteArray &format, const QByteArray &records)
{
    const QByteArray body = format + '\n' + records;
    // The digest covers the format line as well as the records, so an edit anywhere before the sum
    // line is caught.
    return body + "sum " + checksum(body) + '\n';
}

std::optional<QList<QByteArray>> checkedRecords(
    QByteArrayView bytes, const QByteArray &format, qint64 maxBytes, QString *reason)
{
    const auto failed = [reason](const char *text) {
        if (reason)
            *reason = QString::fromLatin1(text);
        return std::nullopt;
    };
    // Size is checked before hashing, so oversized input is never hashed.
    if (bytes.size() > maxBytes)
        return failed("too long");
    const qsizetype sumAt = bytes.lastIndexOf(QByteArrayView("sum "));
    // The last "sum " is taken, and it must start the text or follow a newline.
    if (sumAt < 0 || (sumAt > 0 && bytes[sumAt - 1] != '\n'))
        return failed("no checksum");
    const QByteArrayView body = bytes.first(sumAt);
    // Everything from "sum " to the end must equal the recomputed line exactly, final newline
    // included, so trailing bytes also fail.
    if (bytes.sliced(sumAt) != "sum " + checksum(body) + '\n')
        return failed("checksum does not match");
    // For checkedText("F1", "a\nb\n") the body splits into F1, a, b and an empty piece; the format
    // line and that empty piece are dropped, leaving a and b.
    QList<QByteArray> lines = body.toByteArray().split('\n');
    if (lines.front() != format)
        return failed("unknown format");
    lines.removeFirst();
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();  // after the last newline
    return lines;
}

std::optional<QByteArray> bytesFromHex(QByteArrayView text)
{
    return isLowerHex(text) ? std::optional<QByteArray>(QByteArray::fromHex(text.toByteArray())) : std::nullopt;
}
