#include "link/CommMode.h"
#include "link/CommPack.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace {

using Mode = std::tuple<std::optional<int>, std::optional<char>, std::optional<int>, std::optional<int>>;

// Packs the four optional fields into one tuple, so a single EXPECT_EQ compares them all and gtest
// prints all four on failure.
Mode values(const CommMode &mode)
{
    return {mode.baudRate, mode.parity, mode.dataBits, mode.stopBitsTenths};
}

// Parity letters are uppercased ('o' becomes 'O') and stop bits become tenths (1.5 gives 15, 2
// gives 20). Fields missing from the end stay unset: "COM2:4800,E" gives 4800 and 'E' with data
// and stop empty. Key names ignore case and may come in any order.
TEST(CommModeTest, AcceptedStrings)
{
    const struct {
        const char *settings;
        Mode expected;
    } cases[] = {
        {"COM2:9600,N,8,1", {9600, 'N', 8, 10}},
        {"COM3:19200,E,7,1", {19200, 'E', 7, 10}},
        {"com1:110,o,5,1.5", {110, 'O', 5, 15}},
        {"COM4:256000,m,8,2", {256000, 'M', 8, 20}},
        {"/tmp/exchange:57600,N,8,1", {57600, 'N', 8, 10}},
        {"COM2: 9600 , n , 8 , 1 ", {9600, 'N', 8, 10}},
        {"COM2:4800", {4800, std::nullopt, std::nullopt, std::nullopt}},
        {"COM2:4800,E", {4800, 'E', std::nullopt, std::nullopt}},
        {"9600,N,8,1", {9600, 'N', 8, 10}},
        // Values the port does not take still parse; Set leaves them out.
        {"COM2:31250,S,9,1", {31250, 'S', 9, 10}},
        {"COM2:baud=9600 parity=N data=8 stop=1", {9600, 'N', 8, 10}},
        {"baud=9600 parity=N data=8 stop=1", {9600, 'N', 8, 10}},
        {"COM2:BAUD=1200 Parity=e DATA=7 Stop=1.5", {1200, 'E', 7, 15}},
        {"COM2:  stop=2\tbaud=300  ", {300, std::nullopt, std::nullopt, 20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        const std::optional<CommMode> mode = ParseCommMode(QString::fromLatin1(c.settings));
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(values(*mode), c.expected);
    }
}

// Rejected: an empty or missing mode, a signed or ten-digit baud, other separators, an empty
// field, a fifth field, a two-letter parity, stop bits of 3 or 1.25, an unknown key such as dtr, a
// repeated key, spaces around "=", and keys joined by commas.
TEST(CommModeTest, RejectedStrings)
{
    const char *const cases[] = {
        "COM2:",
        "COM2:   ",
        "COM2",
        "COM2:abc",
        "COM2:9600,X,8,1",
        "COM2:9600,N,8,3",
        "COM2:9600,N,8,1.25",
        "COM2:9600,N,8,1,P",
        "COM2:9600,,8,1",
        "COM2:-9600,N,8,1",
        "COM2:+9600,N,8,1",
        "COM2:9600;N;8;1",
        "COM2:1234567890,N,8,1",
        "COM2:9600,NO,8,1",
        "COM2:baud=9600 parity=N data=8 stop=1 dtr=on",
        "COM2:baud=9600 baud=4800",
        "COM2:baud=",
        "COM2:baud = 9600",
        "COM2:=9600",
        "COM2:baud=9600,parity=N",
    };
    for (const char *settings : cases)
        EXPECT_FALSE(ParseCommMode(QString::fromLatin1(settings)).has_value()) << settings;
}

// Agreement covers rejection too: a mode that fails after "COM2:" must fail after every address.
// flowControl is compared besides the four fields.
TEST(CommModeTest, NetworkLineModeParsesAsADevicesDoes)
{
    // Every mode after "COM2:" gives the same after a terminal server's
    // address, whose own colons are not the mode's.
    const char *const modes[] = {"9600,N,8,1", "19200,E,7,1", " 9600 , n , 8 , 1 ", "4800", "31250,S,9,1",
        "baud=9600 parity=N data=8 stop=1 octs=on", "xon=on", "", "abc", "9600,N,8,3", "9600,N,8,1,P",
        "baud=9600 dtr=on", "9600:N", "9600,N,8,1:x"};
    for (const char *mode : modes) {
        const QString device = QStringLiteral("COM2:") + QLatin1String(mode);
        const std::optional<CommMode> expected = ParseCommMode(device);
        // Each address has colons of its own, one inside IPv6 brackets, and the scheme's letter
        // case varies. The parse must still agree with the device form.
        for (const char *line : {"tcp://ts1.example:4001:", "RFC2217://[fd00::7]:4001:", "rfc2217://10.0.0.5:1:"}) {
            const QString network = QLatin1String(line) + QLatin1String(mode);
            SCOPED_TRACE(network.toStdString());
            const std::optional<CommMode> parsed = ParseCommMode(network);
            ASSERT_EQ(parsed.has_value(), expected.has_value());
            if (parsed) {
                EXPECT_EQ(values(*parsed), values(*expected));
                EXPECT_EQ(parsed->flowControl, expected->flowControl);
            }
        }
    }
    // Without a mode there is nothing to parse.
    EXPECT_FALSE(ParseCommMode(u"tcp://ts1.example:4001").has_value());
}

// Gathers what TCommPack reports back, so one comparison covers the device and all four enums.
// PrintTo prints the enums as numbers in failure messages.
struct PortSettings {
    QString device;
    TBaudRate baud;
    TParity parity;
    TDatabits data;
    TStopbits stop;
    bool operator==(const PortSettings &) const = default;
};

void PrintTo(const PortSettings &s, std::ostream *out)
{
    *out << s.device.toStdString() << " " << static_cast<int>(s.baud) << " parity " << static_cast<int>(s.parity)
         << " data " << static_cast<int>(s.data) << " stop " << static_cast<int>(s.stop);
}

PortSettings settingsOf(const TCommPack &pack)
{
    return {pack.DeviceName(), pack.BaudRate(), pack.Parity(), pack.Databits(), pack.Stopbits()};
}

// Traced from the table: "COM2" with no colon keeps device COM1 and every value.
// "COM4:4800,S,5,1.5" changes device, baud, data and stop but keeps paOdd, since S is not taken.
// "COM2:110,N,9,1" keeps da7 because 9 is not taken. "COM2:9601,n,6,2" keeps 19200 because 9601 is
// not in the table. "COM5:garbage" changes only the device. A network line keeps its address as
// the device name.
TEST(CommModeTest, SetMapsWhatThePortAccepts)
{
    using enum TBaudRate;
    using enum TParity;
    using enum TDatabits;
    using enum TStopbits;
    // Each string is applied over "COM1:19200,O,7,2".
    const struct {
        const char *settings;
        PortSettings expected;
    } cases[] = {
        {"COM3:9600,E,8,1", {"COM3", br9600, paEven, da8, sb10}},
        {"COM2", {"COM1", br19200, paOdd, da7, sb20}},
        {"COM4:4800,S,5,1.5", {"COM4", br4800, paOdd, da5, sb15}},
        {"COM2:31250,M,4,1", {"COM2", br19200, paMark, da4, sb10}},
        {"COM2:110,N,9,1", {"COM2", br110, paNone, da7, sb10}},
        {"COM2:9601,n,6,2", {"COM2", br19200, paNone, da6, sb20}},
        {"COM5:garbage", {"COM5", br19200, paOdd, da7, sb20}},
        {"COM6:baud=256000 parity=n data=8 stop=1", {"COM6", br256000, paNone, da8, sb10}},
        {"COM7:stop=1", {"COM7", br19200, paOdd, da7, sb10}},
        {"/dev/ttyUSB0:115200,N,8,1", {"/dev/ttyUSB0", br115200, paNone, da8, sb10}},
        {"rfc2217://ts1.example:4001:9600,E,8,1", {"rfc2217://ts1.example:4001", br9600, paEven, da8, sb10}},
        {"tcp://[fd00::7]:4001:baud=2400 stop=2", {"tcp://[fd00::7]:4001", br2400, paOdd, da7, sb20}},
        {"tcp://ts1.example:4001", {"tcp://ts1.example:4001", br19200, paOdd, da7, sb20}},
        {"rfc2217://ts1.example", {"rfc2217://ts1.example", br19200, paOdd, da7, sb20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        TCommPack pack;
        // This gives every case the same starting mode, so any field the case cannot set shows as
        // 19200, odd, 7, 2.
        pack.Set("COM1:19200,O,7,2");
        pack.Set(QString::fromLatin1(c.settings));
        EXPECT_EQ(settingsOf(pack), c.expected);
    }
}

// octs=on and rts=hs both select RTS/CTS, xon=on selects XON/XOFF, and xon=off selects none. An
// unknown value, or xon=on together with octs=on, is rejected by the parser. "xon=off octs=on"
// still gives RTS/CTS.
TEST(CommModeTest, FlowControlOnlyByKeyword)
{
    using enum TFlowControl;
    const struct {
        const char *settings;
        std::optional<TFlowControl> expected;  // none: the string is rejected
    } cases[] = {
        {"COM2:9600,N,8,1", fcNone},
        {"COM2:baud=9600 octs=on", fcRtsCts},
        {"COM2:baud=9600 rts=hs", fcRtsCts},
        {"COM2:baud=9600 xon=on", fcXonXoff},
        {"COM2:baud=9600 xon=off", fcNone},
        {"COM2:baud=9600 xon=maybe", std::nullopt},
        {"COM2:xon=on octs=on", std::nullopt},
        {"COM2:baud=9600 xon=off octs=on", fcRtsCts},
        {"COM2:octs=on rts=hs", fcRtsCts},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(ParseCommMode(QString::fromLatin1(c.settings)).has_value(), c.expected.has_value());
        TCommPack pack;
        pack.Set(QString::fromLatin1(c.settings));
        // A string the parser rejects is expected to leave flow control at fcNone.
        EXPECT_EQ(pack.FlowControl(), c.expected.value_or(fcNone));
    }
}

// A fresh pack reports device "Com2" at 9600 baud with no parity, 8 data bits and 1 stop bit, and
// it is not open.
TEST(CommModeTest, DefaultsBeforeSet)
{
    const TCommPack pack;
    EXPECT_EQ(
        settingsOf(pack), (PortSettings {"Com2", TBaudRate::br9600, TParity::paNone, TDatabits::da8, TStopbits::sb10}));
    EXPECT_FALSE(pack.IsOpen());
}

TEST(CommModeTest, EveryBaudRateOfTheTable)
{
    // Each rate in the table must map to the TBaudRate value whose number equals the rate, which
    // the cast comparison relies on.
    for (const int rate :
        {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000}) {
        TCommPack pack;
        pack.Set(QStringLiteral("COM1:%1,N,8,1").arg(rate));
        EXPECT_EQ(static_cast<int>(pack.BaudRate()), rate);
    }
}

}  // namespace
