/*
 * Builds the wire bytes of one packet frame: the CRC-32 runs over the packet number and then the
 * message, and encode writes the marks, the length, the body and the CRC, doubling each 0xEE that
 * follows the two marks.
 */
#include "link/PacketFrame.h"

#include "link/Crc32.h"

namespace PacketFrame {

quint32 Update_CRC32(quint32 crc, quint8 b)
{
    // Takes one table step per byte. PacketCRC goes through it, and so does the receive machine as
    // it reads each body byte.
    return (crc >> 8) ^ crc32::Table[(crc ^ b) & 0xFFu];
}

quint32 PacketCRC(quint8 number, QByteArrayView message)
{
    quint32 crc = Update_CRC32(crc32::Initial, number);
    for (const char byte : message)
        crc = Update_CRC32(crc, static_cast<quint8>(byte));
    return crc ^ crc32::FinalXor;
}

QByteArray encode(quint8 number, QByteArrayView message, std::optional<quint32> crc)
{
    QByteArray frame;
    frame.reserve(2 + 2 * (2 + 1 + message.size() + 4));
    const auto stuffed = [&frame](quint8 b) {
        frame.append(static_cast<char>(b));
        if (b == StartMark)
            frame.append(static_cast<char>(b));
    };
    frame.append(static_cast<char>(StartMark));
    frame.append(static_cast<char>(SecondMark));
    // The length counts the number byte too, so a 3-byte message carries L = 4.
    const qsizetype length = message.size() + 1;
    stuffed(static_cast<quint8>(length & 0xFF));
    stuffed(static_cast<quint8>((length >> 8) & 0xFF));
    stuffed(number);
    for (const char byte : message)
        stuffed(static_cast<quint8>(byte));
    const quint32 carried = crc.value_or(PacketCRC(number, message));
    for (int shift = 0; shift < 32; shift += 8)
        stuffed(static_cast<quint8>(carried >> shift));
    return frame;
}

}  // namespace PacketFrame
