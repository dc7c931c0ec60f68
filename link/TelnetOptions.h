#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

// The option negotiation of a Telnet client towards a terminal server (RFC
// 854, with the loop rules of RFC 1143): binary transmission both ways,
// suppressed go-ahead when the server offers it, and the COM port control
// of RFC 2217 on our side; every other option is refused. No I/O: it says
// what to send. A server that keeps asking gets a bounded number of
// answers per option, so a flood of requests never becomes a flood of
// replies.
class TelnetOptions {
public:
    static constexpr int MaxRepliesPerOption = 4;

    // What the client asks for as the connection opens.
    QByteArray open(bool comPortControl);
    // The reply to DO, DONT, WILL or WONT for option; empty when none is due.
    QByteArray reply(quint8 verb, quint8 option);

    // The server's answer to our offer of the COM port control: DO (true)
    // or DONT (false); none while it has not answered.
    std::optional<bool> comPortAnswer() const { return m_comPortAnswer; }
    // Whether the server has negotiated anything at all: a server that
    // never does is no Telnet server.
    bool heardFromServer() const { return m_heard; }

private:
    enum class State : std::uint8_t { No, WantYes, Yes };
    QByteArray answer(std::uint8_t &replies, quint8 verb, quint8 option);

    std::array<State, 256> m_local{};   // what we do (WILL)
    std::array<State, 256> m_remote{};  // what the server does (DO)
    std::array<std::uint8_t, 256> m_localReplies{};
    std::array<std::uint8_t, 256> m_remoteReplies{};
    std::optional<bool> m_comPortAnswer;
    bool m_comPortControl = false;
    bool m_heard = false;
};
