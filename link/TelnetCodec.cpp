/*
 * Decodes and encodes the Telnet byte stream. Receiver::receive appends plain data to the caller's
 * buffer and stops after each whole command. Its state carries over between calls, so an IAC
 * sequence split across chunks still decodes. escape, negotiation and subnegotiation build
 * outgoing sequences, with every IAC in the data doubled.
 */
#include "link/TelnetCodec.h"

namespace Telnet {

qsizetype Receiver::receive(QByteArrayView bytes, QByteArray &data, std::optional<Command> &command)
{
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const auto byte = static_cast<quint8>(bytes[k]);
        bool complete = false;
        switch (m_state) {
        case State::Data:
            if (byte == Iac)
                m_state = State::Iac;
            else
                data.append(char(byte));
            break;
        case State::Iac:
            complete = afterIac(byte, data);
            break;
        case State::Option:
            m_command.option = byte;
            m_state = State::Data;
            complete = true;
            break;
        case State::SbOption:
            m_command.option = byte;
            m_state = State::SbParameters;
            break;
        case State::SbParameters:
            if (byte == Iac)
                m_state = State::SbIac;
            else
                keepParameter(byte);
            break;
        case State::SbIac:
            // IAC IAC inside the parameters stands for one IAC byte, and IAC SE completes the
            // subnegotiation.
            if (byte == Iac) {
                keepParameter(byte);
                m_state = State::SbParameters;
            } else if (byte == Se) {
                m_state = State::Data;
                complete = true;
            } else {
                // A command inside a subnegotiation ends it unfinished: the
                // subnegotiation is dropped, the command counts.
                complete = afterIac(byte, data);
            }
            break;
        }
        if (complete) {
            command = m_command;
            // The count consumed lets the caller handle the command and then pass in the rest: for
            // A IAC WILL 5 B it returns 4, with A in data and B left unread.
            return k + 1;
        }
    }
    return bytes.size();
}

void Receiver::keepParameter(quint8 byte)
{
    // Parameters beyond MaxParameters are dropped, but the command still completes, marked
    // truncated.
    if (m_command.parameters.size() < MaxParameters)
        m_command.parameters.append(char(byte));
    else
        m_command.truncated = true;
}

bool Receiver::afterIac(quint8 byte, QByteArray &data)
{
    // Each IAC starts a new command, so one left unfinished is discarded here.
    m_command = Command{byte, 0, {}, false};
    switch (byte) {
    case Iac:
        data.append(char(Iac));
        m_state = State::Data;
        return false;
    case Do:
    case Dont:
    case Will:
    case Wont:
        m_state = State::Option;
        return false;
    case Sb:
        m_state = State::SbOption;
        return false;
    // Any other byte after IAC, an SE outside a subnegotiation included, is a complete command
    // with option 0.
    default:
        m_state = State::Data;
        return true;
    }
}

QByteArray escape(QByteArrayView data)
{
    QByteArray out;
    // Reserves the exact size: one extra byte for each IAC.
    out.reserve(data.size() + data.count(char(Iac)));
    for (const char c : data) {
        out.append(c);
        if (static_cast<quint8>(c) == Iac)
            out.append(c);
    }
    return out;
}

QByteArray negotiation(quint8 verb, quint8 option)
{
    QByteArray out;
    out.append(char(Iac)).append(char(verb)).append(char(option));
    return out;
}

QByteArray subnegotiation(quint8 option, QByteArrayView parameters)
{
    QByteArray out;
    out.append(char(Iac)).append(char(Sb)).append(char(option));
    out.append(escape(parameters));
    out.append(char(Iac)).append(char(Se));
    return out;
}

}  // namespace Telnet
