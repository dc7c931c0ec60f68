#pragma once

#include "core/PacketPort.h"
#include "link/CommPack.h"

#include <functional>

// The packet link as the polling cycle sees it.
class CommPackPort final : public PacketPort {
public:
    using WriteRefused = std::function<void(const ECommError &error)>;

    explicit CommPackPort(TCommPack &commPack) : m_commPack(commPack) {}

    // Where a write the port refuses is reported; until the reliability work
    // gives it a log line, nobody listens.
    void setWriteRefused(WriteRefused onRefused) { m_writeRefused = std::move(onRefused); }

    bool isPortOpen() const override { return m_commPack.IsOpen(); }
    // A refused write is lost like a frame the exchange never heard: the
    // request times out and the link state machine deals with it.
    void sendPacket(std::uint8_t packetNumber, QByteArrayView message) override
    {
        try {
            m_commPack.WritePacket(packetNumber, reinterpret_cast<const quint8 *>(message.data()),
                                   static_cast<int>(message.size()));
        } catch (const ECommError &error) {
            if (m_writeRefused)
                m_writeRefused(error);
        }
    }

private:
    TCommPack &m_commPack;
    WriteRefused m_writeRefused;
};
