#include "link/CommPack.h"

#include "link/CommMode.h"
#include "link/LineAddress.h"

#include <algorithm>
#include <optional>

namespace {

// The values each port setting accepts; anything else leaves it as it was.
std::optional<TBaudRate> acceptedBaudRate(int rate)
{
    static constexpr TBaudRate accepted[] = {
        TBaudRate::br110,
        TBaudRate::br300,
        TBaudRate::br600,
        TBaudRate::br1200,
        TBaudRate::br2400,
        TBaudRate::br4800,
        TBaudRate::br9600,
        TBaudRate::br14400,
        TBaudRate::br19200,
        TBaudRate::br38400,
        TBaudRate::br56000,
        TBaudRate::br57600,
        TBaudRate::br115200,
        TBaudRate::br128000,
        TBaudRate::br256000,
    };
    for (const TBaudRate candidate : accepted)
        if (static_cast<int>(candidate) == rate)
            return candidate;
    return std::nullopt;
}

std::optional<TDatabits> acceptedDatabits(int bits)
{
    if (bits < 4 || bits > 8)
        return std::nullopt;
    return static_cast<TDatabits>(bits);
}

std::optional<TStopbits> acceptedStopbits(int tenths)
{
    switch (tenths) {
    case 10:
        return TStopbits::sb10;
    case 15:
        return TStopbits::sb15;
    case 20:
        return TStopbits::sb20;
    default:
        return std::nullopt;
    }
}

std::optional<TParity> acceptedParity(char letter)
{
    switch (letter) {
    case 'N':
        return TParity::paNone;
    case 'O':
        return TParity::paOdd;
    case 'E':
        return TParity::paEven;
    case 'M':
        return TParity::paMark;
    default:
        return std::nullopt;  // space parity among them
    }
}

std::optional<TFlowControl> acceptedFlowControl(char letter)
{
    switch (letter) {
    case 'X':
        return TFlowControl::fcXonXoff;
    case 'H':
        return TFlowControl::fcRtsCts;
    default:
        return TFlowControl::fcNone;
    }
}

}  // namespace

TCommPack::TCommPack(QObject *owner)
    : TComm(owner)
{
}

bool TCommPack::WritePacket(quint8 number, const quint8 *data, int count)
{
    const QByteArray frame =
        PacketFrame::encode(number, QByteArrayView(reinterpret_cast<const char *>(data), std::max(count, 0)));
    return Write(reinterpret_cast<const quint8 *>(frame.constData()), static_cast<int>(frame.size())) >= 0;
}

int TCommPack::ReadPacket(int count)
{
    std::array<quint8, WorkBufferSize> buffer;
    // More than the working buffer holds is taken in portions, so no byte of
    // the stream is skipped.
    while (count > 0) {
        const int wanted = std::min(count, WorkBufferSize);
        const int got = std::min(Read(buffer.data(), wanted), wanted);
        if (got <= 0)
            return 0;
        for (int k = 0; k < got; ++k)
            if (m_receiver.ReceiveByte(buffer[k]))
                return m_receiver.Length();  // the rest of this read is not looked at
        if (got < wanted)
            return 0;
        count -= got;
    }
    return 0;
}

void TCommPack::Set(const QString &settings)
{
    // A device without a colon names no mode: nothing changes. A network
    // line is named whole, with or without a mode.
    const PortSettingsParts parts = splitPortSettings(settings);
    if (!parts.mode && !isNetworkDevice(parts.device))
        return;
    SetDeviceName(parts.device);
    const std::optional<CommMode> mode = ParseCommMode(settings);
    if (!mode)
        return;
    // A value the string leaves out or the port does not accept changes nothing.
    const auto take = [this](const auto &parsed, auto accepted, auto set) {
        if (parsed)
            if (const auto value = accepted(*parsed))
                (this->*set)(*value);
    };
    take(mode->baudRate, acceptedBaudRate, &TComm::SetBaudRate);
    take(mode->dataBits, acceptedDatabits, &TComm::SetDatabits);
    take(mode->stopBitsTenths, acceptedStopbits, &TComm::SetStopbits);
    take(mode->parity, acceptedParity, &TComm::SetParity);
    take(mode->flowControl, acceptedFlowControl, &TComm::SetFlowControl);
}
