#pragma once

#include "link/Crc32.h"
#include "link/PacketFrame.h"

#include <array>

// The receive machine of the packet link, fed one byte at a time, with no
// I/O inside: it picks frames with a correct CRC out of a byte stream,
// however the stream is split.
class PacketReceiver {
public:
    static constexpr int InComSize = PacketFrame::MaxBody + 4;  // body and its CRC

    // One step of the machine; true when a packet has just completed. Its
    // body (byte 0 its number) is then in InCom, Length() bytes long.
    bool ReceiveByte(quint8 b);

    quint16 Length() const { return m_announcedLength; }
    quint8 ReceiveState() const { return m_receiveState; }

    // The last packet's body followed by its four CRC bytes.
    std::array<quint8, InComSize> InCom = {};

private:
    bool AllocInCom();
    bool TestCRC();
    // The receive buffer is part of the machine; nothing to release.
    void FreeInCom() { }
    bool EndOfFrame();

    quint8 m_receiveState = 0;
    quint16 m_announcedLength = 0;
    quint16 m_receiveIndex = 0;
    quint32 m_runningCRC = crc32::Initial;
};
