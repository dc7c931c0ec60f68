#pragma once

#include "link/Comm.h"
#include "link/PacketFrame.h"
#include "link/PacketReceiver.h"

#include <array>

// The packet link to the exchange: frames out through the port, and the
// receive machine fed with what the port has read (PacketFrame and
// PacketReceiver hold the format).
class TCommPack : public TComm {
    Q_OBJECT
public:
    static constexpr int MaxBody = PacketFrame::MaxBody;
    static constexpr int InComSize = PacketReceiver::InComSize;
    static constexpr int WorkBufferSize = 2100;  // what one read takes from the port

    explicit TCommPack(QObject *owner = nullptr);

    // One frame whose body is number followed by count bytes of data; false
    // when the output queue had no room for it (the frame is then lost, as
    // one the exchange never heard).
    bool WritePacket(quint8 number, const quint8 *data, int count);
    // Reads up to count waiting bytes through the receive machine; L when a
    // packet with a correct CRC completed (its body is then in InCom), else 0.
    int ReadPacket(int count);
    // Applies a settings string "device:mode", e.g. "COM2:9600,N,8,1" or
    // "rfc2217://ts1.example:4001:9600,N,8,1".
    void Set(const QString &settings);

    quint8 ReceiveState() const { return m_receiver.ReceiveState(); }

private:
    PacketReceiver m_receiver;

public:
    // The last packet's body (byte 0 its number) followed by its four CRC bytes.
    const std::array<quint8, InComSize> &InCom = m_receiver.InCom;
};
