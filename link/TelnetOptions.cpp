/*
 * Works out a Telnet client's option negotiation, one verb at a time. open() marks the options we
 * start asking for as WantYes and returns their WILL and DO bytes. reply() takes each DO, DONT,
 * WILL or WONT from the server, moves a per-option state (No, WantYes, Yes), and returns at most
 * one answer. DO and DONT use the table of what we do; WILL and WONT use the table of what the
 * server does. Answers are capped per option and direction. open() sets whether COM port control
 * is offered, so it is meant to come before any reply().
 */
#include "link/TelnetOptions.h"

#include "link/TelnetCodec.h"

namespace {

// Options we agree to perform when the server sends DO. COM port control counts only when open()
// was given comPortControl.
bool weDo(quint8 option, bool comPortControl)
{
    return option == Telnet::OptionBinary || option == Telnet::OptionSuppressGoAhead ||
           (comPortControl && option == Telnet::OptionComPort);
}

// Options we let the server perform when it sends WILL; any other WILL gets DONT.
bool serverMayDo(quint8 option)
{
    return option == Telnet::OptionBinary || option == Telnet::OptionSuppressGoAhead;
}

}  // namespace

QByteArray TelnetOptions::open(bool comPortControl)
{
    m_comPortControl = comPortControl;
    QByteArray out;
    // Recording WantYes means the server's DO is taken as the answer to this offer. reply() then
    // returns nothing for it instead of another WILL.
    const auto offer = [&](quint8 option) {
        m_local[option] = State::WantYes;
        out += Telnet::negotiation(Telnet::Will, option);
    };
    offer(Telnet::OptionBinary);
    if (comPortControl)
        offer(Telnet::OptionComPort);
    // We also ask the server to send in binary. Its WILL BINARY then completes this request.
    m_remote[Telnet::OptionBinary] = State::WantYes;
    out += Telnet::negotiation(Telnet::Do, Telnet::OptionBinary);
    return out;
}

QByteArray TelnetOptions::answer(std::uint8_t &replies, quint8 verb, quint8 option)
{
    // After MaxRepliesPerOption (4) answers for one option in one direction, the rest return
    // empty. The counter is never reset, so for this object the fifth and later requests go
    // unanswered.
    if (replies >= MaxRepliesPerOption)
        return {};
    ++replies;
    return Telnet::negotiation(verb, option);
}

QByteArray TelnetOptions::reply(quint8 verb, quint8 option)
{
    m_heard = true;
    const bool local = verb == Telnet::Do || verb == Telnet::Dont;
    State &state = local ? m_local[option] : m_remote[option];
    std::uint8_t &replies = local ? m_localReplies[option] : m_remoteReplies[option];
    const bool enable = verb == Telnet::Do || verb == Telnet::Will;
    const bool supported = local ? weDo(option, m_comPortControl) : serverMayDo(option);
    const quint8 agree = local ? Telnet::Will : Telnet::Do;
    const quint8 refuse = local ? Telnet::Wont : Telnet::Dont;

    QByteArray out;
    // A new request. For example, DO 24 while m_local[24] is No: 24 is not supported, so the state
    // stays No and WONT 24 goes out. DO 3 instead moves the state to Yes and sends WILL 3.
    if (enable && state == State::No) {
        if (supported)
            state = State::Yes;
        out = answer(replies, supported ? agree : refuse, option);
    } else if (enable) {
        state = State::Yes;  // the answer to our own request, or a repeat
    } else if (state != State::No) {
        // A refusal of our request is not answered; switching off what was on is.
        if (state == State::Yes)
            out = answer(replies, refuse, option);
        state = State::No;
    }
    // Any DO or DONT for the COM port option sets the answer: DO leaves the state Yes (true), and
    // DONT leaves it No (false).
    if (local && option == Telnet::OptionComPort && m_comPortControl)
        m_comPortAnswer = state == State::Yes;
    return out;
}
