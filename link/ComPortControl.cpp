/*
 * Builds RFC 2217 COM port control subnegotiations. Each setting becomes its command code and a
 * value, and the enum-indexed tables translate parity, stop bits and flow control into the
 * option's values. settingsCommands joins all five setting commands in a fixed order.
 */
#include "link/ComPortControl.h"

#include "link/TelnetCodec.h"

namespace ComPortControl {

namespace {

enum Command : quint8 {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
};

// Indexed by TParity, TStopbits and TFlowControl.
constexpr quint8 kParity[] = {1, 2, 3, 4};       // NONE, ODD, EVEN, MARK
constexpr quint8 kStopSize[] = {1, 3, 2};        // 1, 1.5, 2
constexpr quint8 kFlowControl[] = {1, 2, 3};     // none, XON/XOFF, hardware
constexpr quint8 kPurgeAccessServerReceive = 1;  // what the line brought in

// Packs a command with a one-byte value as code followed by value; this fits every command here
// except the four-byte baud rate.
QByteArray command(quint8 code, quint8 value)
{
    const char parameters[] = {char(code), char(value)};
    return Telnet::subnegotiation(Telnet::OptionComPort, QByteArrayView(parameters, 2));
}

}  // namespace

bool carries(const LineSettings &settings)
{
    // Four data bits is the one size refused; every other TDatabits value goes out as the enum's
    // numeric value in SetDataSize.
    return settings.databits != TDatabits::da4;
}

QByteArray settingCommand(const LineSettings &settings, LineSetting changed)
{
    switch (changed) {
    case LineSetting::BaudRate: {
        // In network order, most significant byte first.
        const auto baud = static_cast<quint32>(settings.baudRate);
        // For 9600 baud (0x2580) the four value bytes are 00 00 25 80.
        const char rate[] = {char(SetBaudRate), char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
        return Telnet::subnegotiation(Telnet::OptionComPort, QByteArrayView(rate, 5));
    }
    case LineSetting::Databits:
        return command(SetDataSize, static_cast<quint8>(settings.databits));
    case LineSetting::Parity:
        return command(SetParity, kParity[static_cast<int>(settings.parity)]);
    case LineSetting::Stopbits:
        return command(SetStopSize, kStopSize[static_cast<int>(settings.stopbits)]);
    case LineSetting::FlowControl:
        return command(SetControl, kFlowControl[static_cast<int>(settings.flowControl)]);
    }
    // Reached only for a LineSetting outside the cases above, giving an empty command.
    return {};
}

QByteArray settingsCommands(const LineSettings &settings)
{
    QByteArray out;
    for (const LineSetting setting : {LineSetting::BaudRate, LineSetting::Databits, LineSetting::Parity,
             LineSetting::Stopbits, LineSetting::FlowControl})
        out += settingCommand(settings, setting);
    return out;
}

QByteArray purgeReceived()
{
    return command(PurgeData, kPurgeAccessServerReceive);
}

}  // namespace ComPortControl
