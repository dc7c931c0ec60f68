#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Where the line to the exchange is: a serial device ("COM2", a path), or a
// terminal server on the network that offers the device's line as a TCP
// port, raw ("tcp://ts1.example:4001") or with the Telnet COM port control
// of RFC 2217 ("rfc2217://[fd00::7]:4001"). No device name has that form: a
// device is COM1 to COM9 or a path that starts with '/'.

enum class LineKind { Device, Tcp, Rfc2217 };

struct NetworkAddress {
    LineKind kind = LineKind::Tcp;
    QString host;  // a name or an address, without the brackets of an IPv6 literal
    quint16 port = 0;
};

// A settings string cut into where the line is and its mode. The device
// part of a device is the text before the first colon; of a network line,
// everything up to the colon after the port. Mode: what follows that colon,
// none without one.
struct PortSettingsParts {
    QString device;
    std::optional<QString> mode;
};
PortSettingsParts splitPortSettings(QStringView settings);

// Whether a device part names a network line, even one that does not parse.
bool isNetworkDevice(QStringView device);
// The network line a device part names; none for a device or an address
// that does not parse (a host with blanks, a port of 0 or above 65535).
std::optional<NetworkAddress> parseNetworkAddress(QStringView device);
// "host:port", with an IPv6 literal in brackets.
QString hostAndPort(const NetworkAddress &address);
