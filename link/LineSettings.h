#pragma once

// The settings of the line to the exchange, named as the exchange's
// installers know them.
enum class TBaudRate {
    br110 = 110,
    br300 = 300,
    br600 = 600,
    br1200 = 1200,
    br2400 = 2400,
    br4800 = 4800,
    br9600 = 9600,
    br14400 = 14400,
    br19200 = 19200,
    br38400 = 38400,
    br56000 = 56000,
    br57600 = 57600,
    br115200 = 115200,
    br128000 = 128000,
    br256000 = 256000,
};
enum class TParity { paNone, paOdd, paEven, paMark };
enum class TStopbits { sb10, sb15, sb20 };
enum class TDatabits { da4 = 4, da5, da6, da7, da8 };
enum class TFlowControl { fcNone, fcXonXoff, fcRtsCts };

// Until set: 9600 baud, no parity, 8 data bits, 1 stop bit, no flow control.
struct LineSettings {
    TBaudRate baudRate = TBaudRate::br9600;
    TParity parity = TParity::paNone;
    TStopbits stopbits = TStopbits::sb10;
    TDatabits databits = TDatabits::da8;
    TFlowControl flowControl = TFlowControl::fcNone;

    bool operator==(const LineSettings &) const = default;
};

// One of them, for a line that refuses it.
enum class LineSetting { BaudRate, Parity, Stopbits, Databits, FlowControl };
