/*
 * Keeps, by record index, the TRAP records handed to the mail library, in memory and in one file.
 * load replaces whatever was held with what the file decodes to. remember and forget change one
 * slot and then rewrite the whole file through store, so each successful store writes every slot
 * together. encode writes one line per held slot, and decode refuses the whole file when any line
 * fails to parse back into that shape.
 */
#include "mail602/TrapHandover.h"

#include "common/ChecksummedText.h"
#include "common/RegularFile.h"
#include "platform/DurableReplace.h"

#include <QList>

namespace {

// Given to both encode and decode, so writing and reading agree on the file's header.
const QByteArray kFormat = "TarvoAgent TRAP handover 1";

// Fills the reason only when the caller asked for one, and returns no records, so the first bad
// line ends decoding.
std::optional<TrapHandover::Records> failed(QString *reason, const char *text)
{
    if (reason)
        *reason = QString::fromLatin1(text);
    return std::nullopt;
}

}  // namespace

QByteArray TrapHandover::encode(const Records &records)
{
    QByteArray lines;
    // Empty slots write no line: slot 2 holding bytes 0x01 0xAB gives "trap 2 01ab\n", and with no
    // slot held the body is empty.
    for (int index = 0; index < RecordCount; ++index)
        if (records[index])
            lines += "trap " + QByteArray::number(index) + ' ' + records[index]->toHex() + '\n';
    return checkedText(kFormat, lines);
}

std::optional<TrapHandover::Records> TrapHandover::decode(QByteArrayView bytes, QString *reason)
{
    const std::optional<QList<QByteArray>> lines = checkedRecords(bytes, kFormat, MaxBytes, reason);
    if (!lines)
        return std::nullopt;
    Records records;
    for (const QByteArray &line : *lines) {
        const QList<QByteArray> fields = line.split(' ');
        bool numeric = false;
        // A line not split into exactly three fields gets index -1, so the range check below
        // refuses it; a second line for an index already filled is refused too.
        const int index = fields.size() == 3 ? fields[1].toInt(&numeric) : -1;
        if (fields.front() != "trap" || !numeric || index < 0 || index >= RecordCount || records[index])
            return failed(reason, "bad trap line");
        records[index] = bytesFromHex(fields[2]);
        // Bad hex, an empty record or one over MaxRecordBytes refuses the file; remember uses the
        // same size limit when writing.
        if (!records[index] || records[index]->isEmpty() || records[index]->size() > MaxRecordBytes)
            return failed(reason, "bad trap record");
    }
    return records;
}

bool TrapHandover::load(QString *reason)
{
    // Cleared first, so a missing file also starts the run with no slot held.
    m_records = {};
    const RegularFileContent file = readRegularFile(m_path, MaxBytes);
    if (!file.exists)
        return true;
    if (!file.error.isEmpty()) {
        if (reason)
            *reason = file.error;
        return false;
    }
    const std::optional<Records> records = decode(file.bytes, reason);
    if (!records)
        return false;
    m_records = *records;
    return true;
}

bool TrapHandover::holds(std::uint8_t index, QByteArrayView record) const
{
    // holdsAny checks the range and the slot before the slot is dereferenced.
    return holdsAny(index) && *m_records[index] == record;
}

int TrapHandover::count() const
{
    int held = 0;
    for (const auto &record : m_records)
        held += record.has_value();
    return held;
}

bool TrapHandover::remember(std::uint8_t index, QByteArrayView record, QString *error)
{
    // An out-of-range index or an oversized record changes nothing, not even memory.
    if (!covers(index) || record.size() > MaxRecordBytes) {
        if (error)
            *error = QStringLiteral("record %1 cannot be kept").arg(index);
        return false;
    }
    // Memory changes before the write, so a failed store leaves memory ahead of the file.
    m_records[index] = record.toByteArray();
    return store(error);
}

bool TrapHandover::forget(std::uint8_t index, QString *error)
{
    // Forgetting a slot that holds nothing writes no file and reports success.
    if (!holdsAny(index))
        return true;
    m_records[index].reset();
    return store(error);
}

bool TrapHandover::store(QString *error) const
{
    // Seen at once: a crash between the library's spool and this file mails
    // a TRAP twice, so the file is renamed into place before it is flushed.
    return replaceDurably(m_path, encode(m_records), error, ReplaceVisibility::AtOnce);
}
