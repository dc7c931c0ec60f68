#include "link/LineAddress.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// For serial devices the split is at the first colon. For a network scheme, matched in any case,
// the split comes after the port, so host colons and bracketed IPv6 addresses stay in the device
// part.
TEST(LineAddressTest, DevicePartAndMode)
{
    const struct {
        const char *settings;
        const char *device;
        // nullopt means the setting had no separating colon, while "" means the colon was there
        // with nothing after it.
        std::optional<const char *> mode;
    } cases[] = {
        {"COM2:9600,N,8,1", "COM2", "9600,N,8,1"},
        {"/dev/ttyUSB0:9600,N,8,1", "/dev/ttyUSB0", "9600,N,8,1"},
        {"COM2", "COM2", std::nullopt},
        {"COM2:", "COM2", ""},
        {"tcp://ts1.example:4001:9600,N,8,1", "tcp://ts1.example:4001", "9600,N,8,1"},
        {"rfc2217://ts1.example:4001:baud=9600 parity=E", "rfc2217://ts1.example:4001", "baud=9600 parity=E"},
        {"RFC2217://[fd00::7]:4001:9600,N,8,1", "RFC2217://[fd00::7]:4001", "9600,N,8,1"},
        {"tcp://[::1]:4001", "tcp://[::1]:4001", std::nullopt},
        {"tcp://ts1.example:4001", "tcp://ts1.example:4001", std::nullopt},
        {"tcp://ts1.example:4001:", "tcp://ts1.example:4001", ""},
        // Whatever follows the mode's colon is the mode's, for the parser to refuse.
        {"tcp://ts1.example:4001:9600:x", "tcp://ts1.example:4001", "9600:x"},
        // An address that never reaches its port is a device part whole.
        {"tcp://[fd00::7:4001:9600,N,8,1", "tcp://[fd00::7:4001:9600,N,8,1", std::nullopt},
        {"tcp://ts1.example", "tcp://ts1.example", std::nullopt},
        // Not a network line: the first colon as ever.
        {"tcpx://ts1:4001:9600", "tcpx", "//ts1:4001:9600"},
        {"tcp:ts1:4001", "tcp", "ts1:4001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        const PortSettingsParts parts = splitPortSettings(QString::fromLatin1(c.settings));
        EXPECT_EQ(parts.device, QLatin1String(c.device));
        EXPECT_EQ(parts.mode.has_value(), c.mode.has_value());
        // The values are compared only when both are present; a mismatch in presence has already
        // failed on the line above.
        if (parts.mode && c.mode) {
            EXPECT_EQ(*parts.mode, QLatin1String(*c.mode));
        }
    }
}

// The scheme is matched in any case, the brackets around an IPv6 host are dropped from host, and
// hostAndPort puts them back for display. Ports 1 and 65535 are the bounds these cases accept.
TEST(LineAddressTest, NetworkAddresses)
{
    const struct {
        const char *device;
        LineKind kind;
        const char *host;
        quint16 port;
        const char *shown;
    } cases[] = {
        {"tcp://ts1.example:4001", LineKind::Tcp, "ts1.example", 4001, "ts1.example:4001"},
        {"rfc2217://ts1.example:4001", LineKind::Rfc2217, "ts1.example", 4001, "ts1.example:4001"},
        {"Rfc2217://10.0.0.5:65535", LineKind::Rfc2217, "10.0.0.5", 65535, "10.0.0.5:65535"},
        {"tcp://[fd00::7]:1", LineKind::Tcp, "fd00::7", 1, "[fd00::7]:1"},
        {"tcp://[::ffff:10.0.0.5]:23", LineKind::Tcp, "::ffff:10.0.0.5", 23, "[::ffff:10.0.0.5]:23"},
        {"tcp://ts_1-a.example:4001", LineKind::Tcp, "ts_1-a.example", 4001, "ts_1-a.example:4001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_TRUE(isNetworkDevice(QString::fromLatin1(c.device)));
        const std::optional<NetworkAddress> address = parseNetworkAddress(QString::fromLatin1(c.device));
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->kind, c.kind);
        EXPECT_EQ(address->host, QLatin1String(c.host));
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(hostAndPort(*address), QLatin1String(c.shown));
    }
}

// isNetworkDevice goes by scheme alone, so every scheme string here is a network device even
// though none of them parses. Refused inputs include an empty or out-of-range port, a sign or
// letters in the port, an empty host, a space, '%' or '/' in the host, an unbracketed or unclosed
// IPv6 address, a name or IPv4 address in brackets, a zone id and text after the closing bracket.
TEST(LineAddressTest, WhatIsNoNetworkAddress)
{
    // Network lines that do not parse, and devices.
    const struct {
        const char *device;
        bool network;
    } cases[] = {
        {"tcp://ts1.example", true},
        {"tcp://ts1.example:", true},
        {"tcp://ts1.example:0", true},
        {"tcp://ts1.example:65536", true},
        {"tcp://ts1.example:123456", true},
        {"tcp://ts1.example:+4001", true},
        {"tcp://ts1.example:40x1", true},
        {"tcp://:4001", true},
        {"tcp://ts1 example:4001", true},
        {"tcp://ts1%2e:4001", true},
        {"tcp://ts1/x:4001", true},
        {"tcp://fd00::7:4001", true},
        {"tcp://[fd00::7:4001", true},
        {"tcp://[ts1.example]:4001", true},
        {"tcp://[10.0.0.5]:4001", true},
        {"tcp://[fe80::1%eth0]:4001", true},
        {"tcp://[fd00::7]x:4001", true},
        {"rfc2217://", true},
        {"COM2", false},
        {"/dev/ttyUSB0", false},
        {"tcp", false},
        {"udp://ts1.example:4001", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(isNetworkDevice(QString::fromLatin1(c.device)), c.network);
        EXPECT_FALSE(parseNetworkAddress(QString::fromLatin1(c.device)).has_value());
    }
    // No longer than DNS allows.
    EXPECT_TRUE(parseNetworkAddress(QStringLiteral("tcp://%1:1").arg(QString(253, u'a'))).has_value());
    EXPECT_FALSE(parseNetworkAddress(QStringLiteral("tcp://%1:1").arg(QString(254, u'a'))).has_value());
}

}  // namespace
