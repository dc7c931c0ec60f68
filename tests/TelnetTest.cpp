/*
 * Tests the Telnet layer both ways. The Receiver splits an incoming stream into data and commands
 * and keeps its state across calls. The escape, negotiation and subnegotiation helpers build
 * outgoing bytes, and ComPortControl turns line settings into subnegotiations of option 44.
 * TelnetOptions answers the server's option negotiation and tracks whether the COM port control
 * was agreed. The received helper renders the receiver's output as strings, so each case compares
 * against a list.
 */
#include "link/ComPortControl.h"
#include "link/TelnetCodec.h"
#include "link/TelnetOptions.h"

#include "support/LinkSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// What the receiver makes of a stream, in order: data bytes as they come
// between commands, each command as "DO 44", "SB 44 65 00", "NOP".
QStringList received(Telnet::Receiver &receiver, const QByteArray &stream, qsizetype chunk)
{
    QStringList out;
    QByteArray data;
    const auto flushData = [&]() {
        if (!data.isEmpty())
            out << "data " + hex(data);
        data.clear();
    };
    // Feeds the stream in pieces of chunk bytes, the last one shorter; data builds up across
    // pieces until a command arrives.
    for (qsizetype from = 0; from < stream.size(); from += chunk) {
        QByteArrayView rest = QByteArrayView(stream).sliced(from, std::min(chunk, stream.size() - from));
        while (!rest.isEmpty()) {
            std::optional<Telnet::Command> command;
            // receive appends data bytes to data, may set command, and returns how many bytes it
            // consumed, so the loop keeps calling on what is left of the piece.
            rest = rest.sliced(receiver.receive(rest, data, command));
            if (!command)
                continue;
            // Data gathered before the command is emitted first, so the output keeps the stream's
            // order.
            flushData();
            static const QMap<int, QString> verbs{{Telnet::Do, "DO"}, {Telnet::Dont, "DONT"}, {Telnet::Will, "WILL"},
                {Telnet::Wont, "WONT"}, {Telnet::Sb, "SB"}, {241, "NOP"}, {249, "GA"}, {Telnet::Se, "SE"}};
            // Verbs outside the map are shown as their number.
            QString text = verbs.value(command->verb, QString::number(command->verb));
            // WILL, WONT, DO and DONT are the values from Will upward and carry an option byte, as
            // SB does; NOP, GA and SE do not.
            if (command->verb >= Telnet::Will || command->verb == Telnet::Sb)
                text += ' ' + QString::number(command->option);
            if (!command->parameters.isEmpty())
                text += ' ' + hex(command->parameters);
            if (command->truncated)
                text += " (truncated)";
            out << text;
        }
    }
    flushData();
    return out;
}

TEST(TelnetTest, ReceiverTakesOutCommandsAndNothingElse)
{
    const struct {
        const char *what;
        const char *stream;
        QStringList expected;
    } cases[] = {
        {"plain data", "EE 23 04 00 05", {"data EE 23 04 00 05"}},
        {"doubled 0xFF is one data byte", "01 FF FF 02 FF FF", {"data 01 FF 02 FF"}},
        {"0xEE around 0xFF", "EE FF FF EE FF FF FF FF EE", {"data EE FF EE FF FF EE"}},
        {"negotiation between data", "01 FF FD 2C 02", {"data 01", "DO 44", "data 02"}},
        {"every verb", "FF FB 00 FF FC 03 FF FD 01 FF FE 2C", {"WILL 0", "WONT 3", "DO 1", "DONT 44"}},
        {"negotiation of option 255", "FF FD FF 07", {"DO 255", "data 07"}},
        {"commands without option", "FF F1 EE FF F9 23", {"NOP", "data EE", "GA", "data 23"}},
        {"stray SE", "FF F0 01", {"SE", "data 01"}},
        {"subnegotiation", "FF FA 2C 65 00 00 25 80 FF F0 EE", {"SB 44 65 00 00 25 80", "data EE"}},
        {"0xFF doubled in a subnegotiation", "FF FA 2C 65 FF FF 00 FF F0", {"SB 44 65 FF 00"}},
        {"data-looking bytes in a subnegotiation are not data", "FF FA 2C EE 23 FF F0", {"SB 44 EE 23"}},
        {"a command ends an unfinished subnegotiation", "FF FA 2C 01 FF FD 03 02", {"DO 3", "data 02"}},
        {"doubled 0xFF right after a subnegotiation", "FF FA 2C 01 FF F0 FF FF", {"SB 44 01", "data FF"}},
        {"empty subnegotiation", "FF FA 2C FF F0", {"SB 44"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and one byte at a time: the machine keeps its state between calls.
        for (const qsizetype chunk : {qsizetype(1024), qsizetype(1)}) {
            Telnet::Receiver receiver;
            EXPECT_EQ(received(receiver, bytes(c.stream), chunk), c.expected);
        }
    }
}

TEST(TelnetTest, EveryByteValueInEveryPositionPassesThroughEscaping)
{
    // Each value, alone and between others, survives escape and receive.
    for (int value = 0; value < 256; ++value) {
        // The value goes in at position value % 4 and again at the end, so each value meets every
        // position; for 255 that is before the final EE and after it.
        QByteArray frame = bytes("EE 23 FF EE");
        frame.insert(value % frame.size(), char(value));
        frame.append(char(value));
        Telnet::Receiver receiver;
        QByteArray data;
        std::optional<Telnet::Command> command;
        const QByteArray wire = Telnet::escape(frame);
        // The escaped frame holds no command, so a single call must consume all of it and give
        // back exactly the frame as data.
        EXPECT_EQ(receiver.receive(wire, data, command), wire.size());
        EXPECT_FALSE(command.has_value());
        EXPECT_EQ(hex(data), hex(frame)) << value;
    }
}

TEST(TelnetTest, LongSubnegotiationIsKeptWithinItsBound)
{
    Telnet::Receiver receiver;
    // Option 0x63 is 99; after 100000 parameter bytes come an escaped FF, the FF F0 that ends the
    // subnegotiation, and one data byte 05.
    const QByteArray stream = bytes("FF FA 63") + QByteArray(100000, '\x01') + bytes("FF FF FF F0 05");
    const QStringList out = received(receiver, stream, 4096);
    ASSERT_EQ(out.size(), 2);
    EXPECT_TRUE(out[0].startsWith("SB 99 01 01")) << out[0].toStdString();
    EXPECT_TRUE(out[0].endsWith("(truncated)"));
    // Only MaxParameters bytes are kept; the escaped FF lies beyond that bound and is lost with
    // the rest.
    EXPECT_EQ(out[0].count("01"), Telnet::Receiver::MaxParameters);
    EXPECT_EQ(out[1], "data 05");
}

TEST(TelnetTest, WhatGoesOut)
{
    // Each FF is doubled on the way out, and nothing else changes.
    EXPECT_EQ(hex(Telnet::escape(bytes("EE 23 FF 00 FF FF"))), "EE 23 FF FF 00 FF FF FF FF");
    EXPECT_EQ(hex(Telnet::negotiation(Telnet::Will, 44)), "FF FB 2C");
    // A parameter FF is doubled inside the FF FA 2C ... FF F0 frame, while the closing FF F0 is
    // not.
    EXPECT_EQ(hex(Telnet::subnegotiation(44, bytes("01 00 00 FF 00"))), "FF FA 2C 01 00 00 FF FF 00 FF F0");
}

TEST(TelnetTest, ComPortCommandsOfTheSettings)
{
    using enum TBaudRate;
    using enum TParity;
    using enum TStopbits;
    using enum TDatabits;
    using enum TFlowControl;
    const struct {
        LineSettings settings;
        // Each setting gives one subnegotiation: baud as four big-endian bytes (9600 = 0x2580
        // gives 00 00 25 80), then one code each for data size, parity, stop size and flow
        // control.
        const char *commands;  // SET-BAUDRATE, -DATASIZE, -PARITY, -STOPSIZE, -CONTROL
    } cases[] = {
        {{br9600, paNone, sb10, da8, fcNone}, "01 00 00 25 80|02 08|03 01|04 01|05 01"},
        {{br19200, paEven, sb20, da7, fcRtsCts}, "01 00 00 4B 00|02 07|03 03|04 02|05 03"},
        {{br110, paOdd, sb15, da5, fcXonXoff}, "01 00 00 00 6E|02 05|03 02|04 03|05 02"},
        {{br256000, paMark, sb10, da6, fcNone}, "01 00 03 E8 00|02 06|03 04|04 01|05 01"},
    };
    for (const auto &c : cases) {
        QByteArray expected;
        for (const QString &command : QString::fromLatin1(c.commands).split(u'|'))
            expected += Telnet::subnegotiation(44, bytes(command.toLatin1().constData()));
        EXPECT_EQ(hex(ComPortControl::settingsCommands(c.settings)), hex(expected)) << c.commands;
        EXPECT_TRUE(ComPortControl::carries(c.settings));
    }
    // Four data bits have no command here, so these settings cannot be carried.
    EXPECT_FALSE(ComPortControl::carries({br9600, paNone, sb10, da4, fcNone}));
    // Command 0x0C with parameter 01, framed as a subnegotiation of option 44.
    EXPECT_EQ(hex(ComPortControl::purgeReceived()), "FF FA 2C 0C 01 FF F0");
}

TEST(TelnetTest, TheClientOffersBinaryAndTheComPortControl)
{
    TelnetOptions options;
    // With the COM port control the client sends WILL BINARY, WILL 44 and DO BINARY; without it,
    // the WILL 44 is left out.
    EXPECT_EQ(hex(options.open(true)), "FF FB 00 FF FB 2C FF FD 00");
    // Nothing is known of the COM port control until the server answers.
    EXPECT_FALSE(options.comPortAnswer().has_value());
    TelnetOptions raw;
    EXPECT_EQ(hex(raw.open(false)), "FF FB 00 FF FD 00");
}

TEST(TelnetTest, NegotiationAsTheServerLeadsIt)
{
    // Each step: what the server sends, what the client answers, and what
    // the client then knows of the COM port control ('?' not yet, 'y', 'n').
    const struct {
        const char *what;
        std::vector<std::tuple<const char *, const char *, char>> steps;
    } cases[] = {
        {"the server agrees to all", {{"FD 00", "", '?'}, {"FB 00", "", '?'}, {"FD 2C", "", 'y'}}},
        {"the server refuses the COM port control", {{"FE 2C", "", 'n'}, {"FD 2C", "FF FB 2C", 'y'}}},
        {"the server refuses binary", {{"FE 00", "", '?'}, {"FC 00", "", '?'}, {"FD 2C", "", 'y'}}},
        {"what the client does not do is refused",
            {{"FD 01", "FF FC 01", '?'}, {"FD 18", "FF FC 18", '?'}, {"FD 1F", "FF FC 1F", '?'}}},
        {"what the server may not do is refused", {{"FB 01", "FF FE 01", '?'}, {"FB 2C", "FF FE 2C", '?'}}},
        {"suppressed go-ahead is agreed both ways", {{"FB 03", "FF FD 03", '?'}, {"FD 03", "FF FB 03", '?'}}},
        {"a repeat of an agreed option is not answered", {{"FB 03", "FF FD 03", '?'}, {"FB 03", "", '?'}}},
        {"switching off is acknowledged, once", {{"FD 2C", "", 'y'}, {"FE 2C", "FF FC 2C", 'n'}, {"FE 2C", "", 'n'}}},
        {"a refusal of what is off is not answered", {{"FE 01", "", '?'}, {"FC 01", "", '?'}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TelnetOptions options;
        options.open(true);
        for (const auto &[server, client, comPort] : c.steps) {
            const QByteArray command = bytes(server);
            // reply takes the verb and the option; an empty answer means the client sends nothing
            // back.
            EXPECT_EQ(hex(options.reply(quint8(command[0]), quint8(command[1]))), hex(bytes(client))) << server;
            const std::optional<bool> answer = options.comPortAnswer();
            EXPECT_EQ(answer ? (*answer ? 'y' : 'n') : '?', comPort) << server;
        }
        // Every case has at least one step, so the server has always been heard from.
        EXPECT_TRUE(options.heardFromServer());
    }
}

TEST(TelnetTest, AFloodOfRequestsGetsBoundedAnswers)
{
    TelnetOptions options;
    options.open(true);
    qsizetype answered = 0;
    // 1000 rounds of all 256 options under all four verbs; each reply is three bytes, and the
    // bound allows MaxRepliesPerOption replies per option with a factor of two.
    for (int round = 0; round < 1000; ++round)
        for (int option = 0; option < 256; ++option)
            for (const quint8 verb : {Telnet::Do, Telnet::Dont, Telnet::Will, Telnet::Wont})
                answered += options.reply(verb, quint8(option)).size();
    EXPECT_LE(answered, 256 * 2 * TelnetOptions::MaxRepliesPerOption * 3);
}

}  // namespace
