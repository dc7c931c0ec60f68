/*
 * Turns the journal's last line and pending append into checksummed text and back: encode writes
 * at most one last and one pending record, with the line bytes in hex, and decode takes only text
 * that passes the checksum and holds each record at most once.
 */
#include "accounting/AccountingJournal.h"

#include "common/ChecksummedText.h"

#include <QList>

#include <limits>

namespace {

const QByteArray kMagic = "TarvoAgent accounting journal 1";

// Nothing unless the text reads as an unsigned number.
std::optional<quint64> unsignedNumber(QByteArrayView text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<AccountingJournal::Pending> decodePending(const QList<QByteArray> &fields)
{
    // The five fields are the word pending, the line in hex, the device, the inode and the offset,
    // in the order encode writes them.
    if (fields.size() != 5)
        return std::nullopt;
    const auto line = bytesFromHex(fields[1]);
    const auto device = unsignedNumber(fields[2]);
    const auto inode = unsignedNumber(fields[3]);
    const auto offset = unsignedNumber(fields[4]);
    // An offset above the largest qint64 is refused, so the cast below keeps the value.
    if (!line || !device || !inode || !offset || *offset > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return AccountingJournal::Pending{*line, FileSpot{*device, *inode, static_cast<qint64>(*offset)}};
}

std::optional<AccountingJournal> failed(QString *reason, const char *text)
{
    if (reason)
        *reason = QString::fromLatin1(text);
    return std::nullopt;
}

}  // namespace

QByteArray AccountingJournal::encode() const
{
    QByteArray records;
    // For a last line "AB" the record is "last 4142" and a newline.
    if (last)
        records += "last " + last->toHex() + '\n';
    if (pending)
        records += "pending " + pending->line.toHex() + ' ' + QByteArray::number(pending->spot.device) + ' ' +
                   QByteArray::number(pending->spot.inode) + ' ' + QByteArray::number(pending->spot.offset) + '\n';
    return checkedText(kMagic, records);
}

std::optional<AccountingJournal> AccountingJournal::decode(QByteArrayView bytes, QString *reason)
{
    const std::optional<QList<QByteArray>> lines = checkedRecords(bytes, kMagic, MaxBytes, reason);
    if (!lines)
        return std::nullopt;
    AccountingJournal journal;
    for (const QByteArray &line : *lines) {
        const QList<QByteArray> fields = line.split(' ');
        // A second last record, or one with other than two fields, falls through to unknown
        // record, as does a second pending record.
        if (fields.front() == "last" && fields.size() == 2 && !journal.last) {
            journal.last = bytesFromHex(fields[1]);
            if (!journal.last)
                return failed(reason, "bad last line");
        } else if (fields.front() == "pending" && !journal.pending) {
            journal.pending = decodePending(fields);
            if (!journal.pending)
                return failed(reason, "bad pending line");
        } else {
            return failed(reason, "unknown record");
        }
    }
    return journal;
}
