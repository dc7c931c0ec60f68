#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The frame of the packet link, with no I/O: the start marks EE 23, the body
// length L (low byte first), the body (packet number, then the message) and
// the CRC-32 of the body (low byte first); every 0xEE after the marks travels
// doubled.
namespace PacketFrame {

constexpr int MaxBody = 2049;  // packet number + 2048 message bytes
constexpr quint8 StartMark = 0xEE;
constexpr quint8 SecondMark = 0x23;

quint32 Update_CRC32(quint32 crc, quint8 b);
// The CRC-32 of a body: the packet number followed by the message.
quint32 PacketCRC(quint8 number, QByteArrayView message);

// The bytes of one frame as they go on the wire. A crc given replaces the
// body's own (a stand-in exchange sends a wrong one on purpose).
QByteArray encode(quint8 number, QByteArrayView message, std::optional<quint32> crc = std::nullopt);

}  // namespace PacketFrame
