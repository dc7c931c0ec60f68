#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// The byte level of Telnet (RFC 854/855) for a line to a terminal server:
// an incremental receive machine that takes Telnet's commands out of the
// stream, and the escaping of what is sent. No I/O: the network line feeds
// bytes in and writes what comes out.
namespace Telnet {

constexpr quint8 Iac = 255;
constexpr quint8 Dont = 254;
constexpr quint8 Do = 253;
constexpr quint8 Wont = 252;
constexpr quint8 Will = 251;
constexpr quint8 Sb = 250;
constexpr quint8 Se = 240;

constexpr quint8 OptionBinary = 0;
constexpr quint8 OptionSuppressGoAhead = 3;
constexpr quint8 OptionComPort = 44;  // RFC 2217

// A command taken out of the stream: DO, DONT, WILL or WONT with its
// option; SB with its option and parameters (undoubled); any other command
// byte (NOP, GA, AYT, a stray SE) alone.
struct Command {
    quint8 verb = 0;
    quint8 option = 0;
    QByteArray parameters;
    bool truncated = false;  // the subnegotiation held more than MaxParameters bytes

    bool operator==(const Command &) const = default;
};

// Every byte of data that the far side sent comes out once, in order, and
// nothing else does: a doubled 0xFF is one 0xFF of data, everything that
// belongs to a command is not data. Memory is bounded whatever arrives.
class Receiver {
public:
    // What a subnegotiation keeps; RFC 2217's answers need five.
    static constexpr int MaxParameters = 64;

    // Takes bytes up to and with the first command that completes, so the
    // caller sees data and commands in the order they came: the data bytes
    // before it are appended to data, the command is set. Returns how many
    // bytes it took (all of them when no command completed).
    qsizetype receive(QByteArrayView bytes, QByteArray &data, std::optional<Command> &command);

private:
    enum class State : std::uint8_t { Data, Iac, Option, SbOption, SbParameters, SbIac };
    // The byte after IAC; true when it completed a command.
    bool afterIac(quint8 byte, QByteArray &data);
    void keepParameter(quint8 byte);

    State m_state = State::Data;
    Command m_command;
};

// Data as it goes on the wire: each 0xFF doubled.
QByteArray escape(QByteArrayView data);
// IAC verb option.
QByteArray negotiation(quint8 verb, quint8 option);
// IAC SB option parameters IAC SE, 0xFF in the parameters doubled.
QByteArray subnegotiation(quint8 option, QByteArrayView parameters);

}  // namespace Telnet
