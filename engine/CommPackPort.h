#pragma once

#include "core/PacketPort.h"
#include "link/CommPack.h"

#include <QString>

#include <functional>

// The packet link as the polling cycle sees it. A frame the port refuses
// (the output queue full, the device failing) is lost like a frame the
// exchange never heard: the request times out and the link state machine
// deals with it. Each outcome is reported, so the engine can say when
// writing starts failing and when it works again.
class CommPackPort final : public PacketPort {
public:
    using WriteRefused = std::function<void(const QString &reason)>;
    using WriteAccepted = std::function<void()>;

    explicit CommPackPort(TCommPack &commPack) : m_commPack(commPack) {}

    void setWriteReports(WriteRefused onRefused, WriteAccepted onAccepted)
    {
        m_writeRefused = std::move(onRefused);
        m_writeAccepted = std::move(onAccepted);
    }

    bool isPortOpen() const override { return m_commPack.IsOpen(); }
    void sendPacket(std::uint8_t packetNumber, QByteArrayView message) override
    {
        QString refusal;
        try {
            if (m_commPack.WritePacket(packetNumber, reinterpret_cast<const quint8 *>(message.data()),
                                       static_cast<int>(message.size()))) {
                if (m_writeAccepted)
                    m_writeAccepted();
                return;
            }
            refusal = QStringLiteral("výstupní fronta je plná");
        } catch (const ECommError &error) {
            refusal = error.Text();
        }
        if (m_writeRefused)
            m_writeRefused(refusal);
    }

private:
    TCommPack &m_commPack;
    WriteRefused m_writeRefused;
    WriteAccepted m_writeAccepted;
};
