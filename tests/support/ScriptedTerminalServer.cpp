/*
 * Bridges one TCP client to the device opened by listen(). fromClient() runs the client's bytes
 * through a Telnet state machine, writes the plain data to the device, and passes each verb and
 * option to clientCommand() for the scripted answer. fromDevice() forwards what the device says,
 * doubling 0xFF when Telnet is spoken and putting a burst before each byte when flooding. accept()
 * makes every new connection the current client, and the device descriptor and its notifier live
 * until destruction.
 */
#include "support/ScriptedTerminalServer.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// WILL, WONT, DO and DONT are 251 to 254, which lets the decoder recognise a verb by byte >= WILL
// once IAC itself has been handled.
constexpr quint8 IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr quint8 COM_PORT = 44;

QByteArray command(quint8 verb, quint8 option)
{
    QByteArray out;
    out.append(char(IAC)).append(char(verb)).append(char(option));
    return out;
}

// What a flooding server puts before each byte of data.
QByteArray floodBurst()
{
    QByteArray out;
    out.append(char(IAC)).append(char(241));  // NOP
    out.append(char(IAC)).append(char(249));  // GA
    out += command(DO, 99) + command(WILL, 98) + command(DONT, 97) + command(WONT, 96) + command(DO, 24);
    out.append(char(IAC)).append(char(SB)).append(char(95));
    // Inside the subnegotiation each IAC IAC pair is an escaped 0xFF data byte, so it never ends
    // it. The whole burst is 111 bytes, so 10 device bytes go out as 1110 bytes of flood plus the
    // 10.
    for (int k = 0; k < 20; ++k)
        out.append(char(0xEE)).append(char(IAC)).append(char(IAC)).append(char(0x23));
    out.append(char(IAC)).append(char(SE));
    out.append(char(IAC)).append(char(SB)).append(char(COM_PORT)).append(char(107)).append(char(0x30));
    out.append(char(IAC)).append(char(SE));  // NOTIFY-MODEMSTATE
    return out;
}

}  // namespace

ScriptedTerminalServer::ScriptedTerminalServer(const QString &device, const Script &script)
    : m_device(device)
    , m_script(script)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedTerminalServer::accept);
}

ScriptedTerminalServer::~ScriptedTerminalServer()
{
    delete m_deviceNotifier;
    if (m_deviceFd >= 0)
        ::close(m_deviceFd);
}

bool ScriptedTerminalServer::listen(const QString &address)
{
    // Nonblocking, so the read in fromDevice() never stalls the event loop; O_NOCTTY keeps the
    // pseudo-terminal from becoming the process's controlling terminal.
    m_deviceFd = ::open(m_device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_deviceFd < 0)
        return false;
    m_deviceNotifier = new QSocketNotifier(m_deviceFd, QSocketNotifier::Read);
    connect(m_deviceNotifier, &QSocketNotifier::activated, this, &ScriptedTerminalServer::fromDevice);
    // Port 0 lets the system pick a free port, which port() reads back.
    return m_server.listen(QHostAddress(address), 0);
}

void ScriptedTerminalServer::dropClient()
{
    if (m_client)
        m_client->abort();
}

void ScriptedTerminalServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Resetting the unique_ptr deletes the socket it held, and the decoder restarts in Data,
        // dropping any half-read command from the old connection.
        m_client.reset(socket);
        ++m_connections;
        m_state = State::Data;
        // Deaf: Qt takes no more than a byte off the system for it.
        if (m_script.deaf)
            socket->setReadBufferSize(1);
        else
            connect(socket, &QTcpSocket::readyRead, this, &ScriptedTerminalServer::fromClient);
        // IAC SB 44 is sent with no IAC SE after it, and clientCommand() never answers in this
        // mode.
        if (m_script.negotiation == Negotiation::EndlessSubnegotiation) {
            // Agreed before it was asked, then never a way out.
            QByteArray opening = command(DO, COM_PORT);
            opening.append(char(IAC)).append(char(SB)).append(char(COM_PORT));
            send(opening);
        }
    }
}

void ScriptedTerminalServer::fromClient()
{
    const QByteArray bytes = m_client->readAll();
    QByteArray data;
    for (const char c : bytes) {
        const auto byte = quint8(c);
        // Every byte outside Data counts as a command byte, as does the IAC that leaves Data, so
        // IAC WILL 44 counts 3.
        if (m_state != State::Data || byte == IAC)
            ++m_commandBytes;
        switch (m_state) {
        case State::Data:
            if (byte == IAC)
                m_state = State::Iac;
            else
                data.append(c);
            break;
        case State::Iac:
            if (byte == IAC) {
                --m_commandBytes;  // a doubled 0xFF is data
                data.append(c);
                m_state = State::Data;
            } else if (byte == SB) {
                m_state = State::SbOption;
            } else if (byte >= WILL) {
                m_verb = byte;
                m_state = State::Verb;
            } else {
                m_state = State::Data;
            }
            break;
        case State::Verb:
            clientCommand(m_verb, byte);
            m_state = State::Data;
            break;
        case State::SbOption:
            m_option = byte;
            m_subnegotiation.clear();
            m_state = State::Sb;
            break;
        case State::Sb:
            if (byte == IAC)
                m_state = State::SbIac;
            else
                m_subnegotiation.append(c);
            break;
        case State::SbIac:
            // A doubled IAC is one 0xFF, and any other byte after IAC ends the subnegotiation. So
            // IAC SB 44 1 IAC IAC IAC SE keeps the bytes 1 and 0xFF, and only option 44's
            // subnegotiations are stored.
            if (byte == IAC) {
                m_subnegotiation.append(c);
                m_state = State::Sb;
            } else {
                if (m_option == COM_PORT)
                    m_comPortCommands << m_subnegotiation;
                m_state = State::Data;
            }
            break;
        }
    }
    if (!data.isEmpty() && m_deviceFd >= 0)
        static_cast<void>(::write(m_deviceFd, data.constData(), size_t(data.size())));
}

void ScriptedTerminalServer::clientCommand(quint8 verb, quint8 option)
{
    // Silent and EndlessSubnegotiation never answer, and RefuseComPort answers WILL 44 with DONT
    // and DO 44 with WONT. Commands that reach the end are answered WILL with DO and DO with WILL,
    // while WONT and DONT get nothing.
    switch (m_script.negotiation) {
    case Negotiation::Silent:
    case Negotiation::EndlessSubnegotiation:
        return;
    case Negotiation::RefuseComPort:
        if (option == COM_PORT) {
            send(command(verb == WILL ? DONT : WONT, option));
            return;
        }
        break;
    case Negotiation::IgnoreComPort:
        if (option == COM_PORT)
            return;
        break;
    case Negotiation::Agree:
        break;
    }
    // Agreed: an offer is taken, a request done.
    if (verb == WILL)
        send(command(DO, option));
    else if (verb == DO)
        send(command(WILL, option));
}

void ScriptedTerminalServer::fromDevice()
{
    char buffer[4096];
    const ssize_t got = ::read(m_deviceFd, buffer, sizeof buffer);
    if (got <= 0 || !m_client)
        return;  // nobody to tell: what the device says is dropped, as ser2net does
    // A Silent server sends device bytes raw, with no 0xFF doubling.
    const bool telnet = m_script.negotiation != Negotiation::Silent;
    QByteArray out;
    for (ssize_t k = 0; k < got; ++k) {
        if (m_script.flood) {
            const QByteArray burst = floodBurst();
            out += burst;
            m_floodBytes += burst.size();
        }
        out.append(buffer[k]);
        if (telnet && quint8(buffer[k]) == IAC)
            out.append(buffer[k]);
    }
    send(out);
}

void ScriptedTerminalServer::send(const QByteArray &bytes)
{
    if (m_client)
        m_client->write(bytes);
}
