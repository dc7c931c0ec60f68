// Loads any line-number reply and decodes any number: the table never holds
// more lines than it has room for, every number is short and spelled from
// the digit table, and each line is found under its own number.

#include "FuzzCheck.h"

#include "data/Data.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool spelledFromTable(const QByteArray &number)
{
    for (const char c : number)
        if (c != TData::UnknownDigit && (c == '\0' || std::strchr(TData::DigitTable, c) == nullptr))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView reply(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    TData table;
    table.LoadLineNumbers(reply);
    require(table.LineCount() >= 0 && table.LineCount() <= TData::MaxLines);
    if (reply.isEmpty() || reply[0] != 0)
        require(table.LineCount() == 0);
    for (int line = 0; line < table.LineCount(); ++line) {
        const QByteArray &number = table.Lines()[line].Number;
        require(number.size() <= 3 && spelledFromTable(number));
        // The first line with a number answers for it.
        require(table.FindLine(number) <= line);
    }

    const int count = size > 0 ? data[0] % 8 : 0;
    const QByteArray decoded = TData::DecodeNumber(reply.sliced(qMin<qsizetype>(1, reply.size())), count);
    require(decoded.size() <= count && spelledFromTable(decoded));
    return 0;
}
