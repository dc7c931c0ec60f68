/*
 * Tests the helpers for the serial port settings string and the list of ports offered for choice.
 * portDevice takes the device part, which is everything before the first colon, except that a
 * network address keeps its own colons; withPortDevice swaps that part and keeps the rest.
 * portChoices lists COM1 to COM4, then the present devices, then the current device unless it is
 * already listed, leaving out names that would break the settings string. choiceIndex finds the
 * current device in that list.
 */
#include "link/PortChoice.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct DeviceCase {
    const char *settings;
    const char *device;
    const char *replacedByCom4;
};

TEST(PortChoiceTest, OnlyTheDeviceBeforeTheFirstColonIsReplaced)
{
    const DeviceCase cases[] = {
        {"COM2:9600,N,8,1", "COM2", "COM4:9600,N,8,1"},
        {"/dev/ttyUSB0:9600,N,8,1", "/dev/ttyUSB0", "COM4:9600,N,8,1"},
        {"/dev/serial/by-id/usb-FTDI_A50-if00:19200,E,7,2", "/dev/serial/by-id/usb-FTDI_A50-if00", "COM4:19200,E,7,2"},
        {"COM2:baud=9600 parity=N data=8 stop=1", "COM2", "COM4:baud=9600 parity=N data=8 stop=1"},
        {"COM7", "COM7", "COM4"},
        {"", "", "COM4"},
        // A network line's address is a device part whole, colons and all.
        {"rfc2217://ts1.example:4001:9600,N,8,1", "rfc2217://ts1.example:4001", "COM4:9600,N,8,1"},
        {"tcp://[fd00::7]:4001:baud=9600 parity=E", "tcp://[fd00::7]:4001", "COM4:baud=9600 parity=E"},
        {"tcp://ts1.example:4001", "tcp://ts1.example:4001", "COM4"},
    };
    for (const DeviceCase &c : cases) {
        EXPECT_EQ(portDevice(c.settings), c.device) << c.settings;
        EXPECT_EQ(withPortDevice(c.settings, "COM4"), c.replacedByCom4) << c.settings;
    }
    EXPECT_EQ(withPortDevice("COM2:9600,N,8,1", "/dev/ttyACM0"), "/dev/ttyACM0:9600,N,8,1");
}

QStringList devicesOf(const QList<PortChoice> &choices)
{
    QStringList devices;
    for (const PortChoice &choice : choices)
        devices << choice.device;
    return devices;
}

TEST(PortChoiceTest, ANetworkLineIsOfferedAsItIsWritten)
{
    EXPECT_EQ(withPortDevice("COM2:9600,N,8,1", "tcp://ts1.example:4001"), "tcp://ts1.example:4001:9600,N,8,1");
    // Offered as it is written, once, though its address holds colons.
    const QList<PortChoice> choices = portChoices("tcp://[fd00::7]:4001", {"/dev/ttyS5"});
    EXPECT_EQ(devicesOf(choices), (QStringList{"COM1", "COM2", "COM3", "COM4", "/dev/ttyS5", "tcp://[fd00::7]:4001"}));
    EXPECT_EQ(choices.last().caption, "tcp://[fd00::7]:4001");
    // A network line is matched regardless of case, so the upper-case spelling finds index 5.
    EXPECT_EQ(choiceIndex(choices, "TCP://[FD00::7]:4001"), 5);
    // A blank inside the address keeps the line out of the list, leaving only COM1 to COM4.
    EXPECT_EQ(devicesOf(portChoices("tcp://ts1 example:4001", {})).size(), 4) << "blanks never";
}

TEST(PortChoiceTest, ComOneToFourThenPresentDevicesThenTheCurrentOne)
{
    const QList<PortChoice> choices = portChoices("/tmp/x/exchange", {"/dev/serial/by-id/usb-FTDI-if00", "/dev/ttyS5"});
    EXPECT_EQ(devicesOf(choices), (QStringList{"COM1", "COM2", "COM3", "COM4", "/dev/serial/by-id/usb-FTDI-if00",
                                      "/dev/ttyS5", "/tmp/x/exchange"}));
    // COM names get a caption with a space; other devices are captioned as written.
    EXPECT_EQ(choices[1].caption, "COM 2");
    EXPECT_EQ(choices[4].caption, "/dev/serial/by-id/usb-FTDI-if00");
    EXPECT_EQ(choiceIndex(choices, "/tmp/x/exchange"), 6);
}

TEST(PortChoiceTest, CurrentDeviceAlreadyListedIsNotRepeated)
{
    struct Case {
        const char *current;
        int index;
        int count;
    };
    const Case cases[] = {
        {"COM2", 1, 5}, {"com3", 2, 5},              // COM names ignore case
        {"COM7", 5, 6},                              // beyond the four: listed as it is written
        {"/dev/ttyS5", 4, 5}, {"/DEV/TTYS5", 5, 6},  // paths do not
    };
    for (const Case &c : cases) {
        const QList<PortChoice> choices = portChoices(c.current, {"/dev/ttyS5"});
        EXPECT_EQ(choiceIndex(choices, c.current), c.index) << c.current;
        EXPECT_EQ(choices.size(), c.count) << c.current;
    }
}

TEST(PortChoiceTest, NamesThatWouldBreakTheSettingsStringAreLeftOut)
{
    const QStringList hostile = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "/dev/tty,USB0",
        "/dev/tty USB0", "/dev/ttyUSB0\n[Set]", "/dev/tty=1", QString::fromUtf8("/dev/tty\x01"), ""};
    // Each of these holds a colon, comma, blank, line break, equals sign or control character, or
    // is empty, so only the four COM entries remain.
    EXPECT_EQ(devicesOf(portChoices("", hostile)), (QStringList{"COM1", "COM2", "COM3", "COM4"}));
    // A current device holding a colon is left out as well.
    EXPECT_EQ(devicesOf(portChoices("COM:", {})).size(), 4);
}

}  // namespace
