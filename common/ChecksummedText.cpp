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
    return text.size() % 2 == 0;
}

}  // namespace

QByteArray withChecksum(const QByteArray &body)
{
    return body + "sum " + checksum(body) + '\n';
}

std::optional<QByteArray> bodyWithMatchingChecksum(QByteArrayView bytes, QString *reason)
{
    const auto failed = [reason](const char *text) {
        if (reason)
            *reason = QString::fromLatin1(text);
        return std::nullopt;
    };
    const qsizetype sumAt = bytes.lastIndexOf(QByteArrayView("sum "));
    if (sumAt < 0 || (sumAt > 0 && bytes[sumAt - 1] != '\n'))
        return failed("no checksum");
    const QByteArrayView body = bytes.first(sumAt);
    if (bytes.sliced(sumAt) != "sum " + checksum(body) + '\n')
        return failed("checksum does not match");
    return body.toByteArray();
}

std::optional<QByteArray> bytesFromHex(QByteArrayView text)
{
    return isLowerHex(text) ? std::optional<QByteArray>(QByteArray::fromHex(text.toByteArray())) : std::nullopt;
}
