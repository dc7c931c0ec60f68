// Renders any message in both forms, with and without its data. Input: a
// flags byte (bit 0: request form, bit 1: with data), the command byte of
// the request a reply answers, then the message.

#include "FuzzCheck.h"

#include "data/DescribeMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool asRequest = (data[0] & 1u) != 0;
    const bool withData = (data[0] & 2u) != 0;
    const std::uint8_t command = data[1];
    const QByteArrayView message(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2));

    const QString header = DescribeMessage(asRequest, message, command, false);
    // Without the data only the three header bytes count.
    require(header == DescribeMessage(asRequest, message.first(qMin<qsizetype>(3, message.size())), command, false));
    if (withData) {
        const QString full = DescribeMessage(asRequest, message, command, true);
        // The data follow the header as " n" per byte, three digits at most.
        require(full.startsWith(header));
        require(full.size() - header.size() <= 4 * message.size());
    }
    return 0;
}
