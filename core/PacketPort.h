#pragma once

#include <QByteArrayView>

#include <cstdint>

// The serial packet link as the polling cycle uses it.
class PacketPort {
public:
    virtual ~PacketPort() = default;
    virtual bool isPortOpen() const = 0;
    virtual void sendPacket(std::uint8_t packetNumber, QByteArrayView message) = 0;
};
