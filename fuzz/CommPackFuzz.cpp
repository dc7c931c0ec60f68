// Feeds arbitrary bytes to the packet link's receive machine and checks that
// every packet it reports carries a correct CRC and fits its buffer; then
// checks that any message framed by the sender is read back unchanged.
//
// Input layout (kept from the corpus' first days, when bytes went through a
// port in portions): a control byte, then the portion it announces, repeated.
// Control bits 0-5: portion size - 1; bit 6: size counts in 128-byte units.
// The receiver sees the portions as one stream.

#include "FuzzCheck.h"

#include "link/PacketFrame.h"
#include "link/PacketReceiver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Bit by bit, independent of the link's table.
quint32 referenceCrc(const quint8 *data, int count)
{
    quint32 crc = 0xFFFFFFFFu;
    for (int k = 0; k < count; ++k) {
        crc ^= data[k];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return crc ^ 0xFFFFFFFFu;
}

void checkPacket(const PacketReceiver &receiver)
{
    const int length = receiver.Length();
    require(length >= 0 && length <= PacketFrame::MaxBody);
    const quint8 *crc = receiver.InCom.data() + length;
    const quint32 carried = quint32(crc[0]) | quint32(crc[1]) << 8 | quint32(crc[2]) << 16 | quint32(crc[3]) << 24;
    require(referenceCrc(receiver.InCom.data(), length) == carried);
}

void checkRoundTrip(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    const int count = static_cast<int>(std::min<size_t>(size - 1, PacketFrame::MaxBody - 1));
    const QByteArray message(reinterpret_cast<const char *>(data + 1), count);
    const QByteArray frame = PacketFrame::encode(data[0], message);
    PacketReceiver receiver;
    int completed = 0;
    for (qsizetype k = 0; k < frame.size(); ++k)
        completed += receiver.ReceiveByte(static_cast<quint8>(frame[k])) ? 1 : 0;
    require(completed == 1 && receiver.Length() == count + 1);
    require(receiver.InCom[0] == data[0]);
    require(std::memcmp(message.constData(), receiver.InCom.data() + 1, static_cast<size_t>(count)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PacketReceiver receiver;
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t portion = std::min<size_t>(((control & 0x3Fu) + 1u) * ((control & 0x40u) ? 128u : 1u), size - at);
        for (size_t k = 0; k < portion; ++k)
            if (receiver.ReceiveByte(data[at + k]))
                checkPacket(receiver);
        at += portion;
    }
    checkRoundTrip(data, size);
    return 0;
}
