/*
 * Builds the byte messages for the agent's own requests and keeps the line table filled from the
 * exchange's replies. LoadLineNumbers decodes each line's three code bytes through DigitTable.
 * FindLine maps a number to its table index, which SetMailbox and AddMailbox use to update a
 * line's true counts and their byte copies.
 */
#include "data/Data.h"

#include "data/ExchangeTables.h"

#include <algorithm>

using namespace Exchange;

namespace {

QByteArray readRequest(std::uint8_t structure, std::uint8_t index)
{
    const char bytes[] = {char(CmdRead), char(structure), char(index)};
    return QByteArray(bytes, sizeof bytes);
}

constexpr int kDigitTableEnd = sizeof(TData::DigitTable) - 1;  // code 20: the table's terminating zero

// A count below zero can only come from a removal the agent never counted:
// nothing waits then.
void setWaiting(LineEntry &line, const std::array<qint64, 4> &waiting)
{
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // A negative count becomes 0, and 300 waiting is sent as 255.
        line.Waiting[i] = std::max<qint64>(waiting[i], 0);
        line.Mailbox[i] = static_cast<std::uint8_t>(std::min<qint64>(line.Waiting[i], LineEntry::MaxCounter));
    }
}

}  // namespace

QByteArray TData::BuildLineStatusRequest() const
{
    return readRequest(StructLineStatus, 0);
}

QByteArray TData::BuildLineNumbersRequest() const
{
    return readRequest(StructLineNumbers, 0);
}

QByteArray TData::BuildMailboxRequest() const
{
    QByteArray message;
    // Three header bytes, then four counters for each known line.
    message.reserve(3 + 4 * m_lineCount);
    message.append(char(CmdWrite)).append(char(StructMessages)).append(char(0));
    for (int line = 0; line < m_lineCount; ++line)
        for (const std::uint8_t counter : m_lines[line].Mailbox)
            message.append(char(counter));
    return message;
}

QByteArray TData::BuildTrapRequest()
{
    const QByteArray message = readRequest(StructSms, TrapIndex);
    // TrapIndex runs 0, 1, 2, 3, 0, so the records are read in turn.
    TrapIndex = static_cast<std::uint8_t>((TrapIndex + 1) % TrapRecordCount);
    return message;
}

QByteArray TData::BuildAccountingRequest() const
{
    return QByteArray(1, char(RepeatAccounting ? CmdRepUct : CmdGetUct));
}

QByteArray TData::BuildTrapAcknowledgement(std::uint8_t recordIndex)
{
    QByteArray message(TrapAcknowledgementLength, '\0');
    message[0] = char(CmdWrite);
    message[1] = char(StructSms);
    message[2] = char(recordIndex);
    return message;
}

void TData::StoreLineStatus(QByteArrayView reply)
{
    m_lineStatus = reply.toByteArray();
}

void TData::LoadLineNumbers(QByteArrayView reply)
{
    // A reply that is empty or does not start with a zero byte leaves the table as it was.
    if (reply.isEmpty() || reply[0] != 0)
        return;
    // Three header bytes, then three per line: a 12-byte reply gives (12 - 3) / 3 = 3 lines, and
    // trailing spare bytes are ignored.
    const int announced = reply.size() >= 3 ? static_cast<int>((reply.size() - 3) / 3) : 0;
    // The table holds MaxLines lines, which is also all a mailbox message can carry.
    m_lineCount = std::min(announced, MaxLines);
    for (int line = 0; line < m_lineCount; ++line)
        m_lines[line].Number = DecodeNumber(reply.sliced(3 + 3 * line, 3), 3);
}

QByteArray TData::DecodeNumber(QByteArrayView codes, int count)
{
    QByteArray number;
    const qsizetype limit = std::min<qsizetype>(count, codes.size());
    for (qsizetype i = 0; i < limit; ++i) {
        const auto code = static_cast<std::uint8_t>(codes[i]);
        // Codes {1, 2, 0} give "12": a 0 or 20 ends the number before three characters.
        if (code == 0 || code == kDigitTableEnd)
            break;
        number.append(code < kDigitTableEnd ? DigitTable[code] : UnknownDigit);
    }
    return number;
}

std::uint8_t TData::FindLine(QByteArrayView number) const
{
    for (int line = 0; line < m_lineCount; ++line)
        if (m_lines[line].Number == number)
            return static_cast<std::uint8_t>(line);
    // NoLine, 255, is past every index the 56-line table can have.
    return NoLine;
}

void TData::ClearMailboxes()
{
    for (LineEntry &line : m_lines)
        setWaiting(line, {});
}

void TData::SetMailbox(QByteArrayView number, int text, int fax, int voice, int spare)
{
    const std::uint8_t line = FindLine(number);
    if (line == NoLine)
        return;
    // The arguments come as text, fax, voice, spare and are stored in LineEntry's order, text,
    // voice, fax, spare.
    setWaiting(m_lines[line], {text, voice, fax, spare});
}

void TData::AddMailbox(QByteArrayView number, int text, int fax, int voice, int spare)
{
    const std::uint8_t line = FindLine(number);
    if (line == NoLine)
        return;
    const std::array<qint64, 4> &waiting = m_lines[line].Waiting;
    // The new array is built from the old counts before setWaiting writes it, so a negative delta
    // lowers the true count below the 255 cap exactly.
    setWaiting(m_lines[line], {waiting[0] + text, waiting[1] + voice, waiting[2] + fax, waiting[3] + spare});
}
