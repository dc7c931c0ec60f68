#include "sim/ReplyFrames.h"

#include "link/PacketFrame.h"

namespace {

constexpr quint8 EE = PacketFrame::StartMark;

// The stuffed length field follows the two start marks.
qsizetype bodyOffset(const QByteArray &reply)
{
    const int length = static_cast<int>(reply.size()) + 1;
    return 2 + ((length & 0xFF) == EE ? 2 : 1) + (((length >> 8) & 0xFF) == EE ? 2 : 1);
}

// The frame with the CRC of a different body, still stuffed as the link
// stuffs it.
QByteArray withWrongCrc(quint8 number, const QByteArray &reply)
{
    return PacketFrame::encode(number, reply, PacketFrame::PacketCRC(number, reply) ^ 0x00000001u);
}

}  // namespace

QByteArray garbageBytes()
{
    return QByteArray::fromHex("00 55 EE 41 FF EE EE 10 23 42 0D 0A");
}

std::vector<QByteArray> replyWrites(quint8 number, const QByteArray &reply, const SimFaults &faults)
{
    QByteArray frame = faults.wrongCrc ? withWrongCrc(number, reply) : PacketFrame::encode(number, reply);
    if (faults.brokenStuffing)
        frame.insert(bodyOffset(reply), QByteArray::fromHex("EE 00"));
    QByteArray bytes = faults.garbage ? garbageBytes() + frame : frame;
    if (faults.twoFrames)
        bytes += frame;
    if (!faults.bytewise)
        return {bytes};
    std::vector<QByteArray> writes;
    for (const char byte : bytes)
        writes.emplace_back(1, byte);
    return writes;
}
