#include "link/NetworkLine.h"

#include "link/ComPortControl.h"
#include "link/Comm.h"
#include "platform/DeadPeerDetection.h"

#include <QNetworkProxy>
#include <QSerialPort>

#include <algorithm>
#include <cstring>

namespace {

// One read from the socket at most.
constexpr qint64 kReadChunk = 4096;

}  // namespace

NetworkLine::NetworkLine(const NetworkAddress &address, int readBufferSize, int silenceMs, QObject *parent)
    : LineTransport(parent)
    , m_address(address)
    , m_readBufferSize(readBufferSize)
    , m_silenceMs(std::max(silenceMs, 0))
{
    m_deadline.setSingleShot(true);
    m_silence.setSingleShot(true);
    // Qt keeps no more than this of what arrives; the rest waits in the
    // system, and the server is held back by TCP itself.
    m_socket.setReadBufferSize(readBufferSize);
    // The terminal server is reached directly, whatever proxy the system names.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QTcpSocket::connected, this, &NetworkLine::connected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkLine::socketError);
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkLine::pullIn);
    connect(&m_socket, &QTcpSocket::disconnected, this,
        [this]() { fail(QStringLiteral("server spojení ukončil"), QSerialPort::ResourceError); });
    connect(&m_deadline, &QTimer::timeout, this, &NetworkLine::timedOut);
    connect(&m_silence, &QTimer::timeout, this, &NetworkLine::silent);
}

NetworkLine::~NetworkLine()
{
    // The socket goes after the members its handlers use.
    m_phase = Phase::Closed;
    QObject::disconnect(&m_socket, nullptr, this, nullptr);
    m_socket.abort();
}

bool NetworkLine::open(const LineSettings &settings)
{
    m_comPortControl = false;
    m_telnet = m_address.kind == LineKind::Rfc2217;
    if (m_telnet && !ComPortControl::carries(settings))
        throw ECommError(
            QStringLiteral("RFC 2217 nenastaví %1 datové bity").arg(int(settings.databits)),
            QSerialPort::UnsupportedOperationError);
    m_settings = settings;
    m_phase = Phase::Connecting;
    m_deadline.start(ConnectTimeoutMs);
    m_socket.connectToHost(m_address.host, m_address.port);
    return false;
}

void NetworkLine::close()
{
    m_phase = Phase::Closed;
    m_deadline.stop();
    m_silence.stop();
    m_socket.abort();
    m_in.clear();
}

void NetworkLine::connected()
{
    if (m_phase != Phase::Connecting)
        return;
    // Frames are small and each waits for its answer: none may wait for
    // the next. What the system holds for sending stays as small as the
    // port's own output queue. The detection of a dead peer is the system's
    // help; where it refuses it, the line's silence still tells.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, TComm::WriteBufSize);
    detectDeadPeer(m_socket.socketDescriptor(), DeadPeerTimes{});
    if (!m_telnet) {
        m_deadline.stop();
        m_phase = Phase::Open;
        emit opened();
        return;
    }
    m_phase = Phase::Negotiating;
    m_deadline.start(NegotiationTimeoutMs);
    sendRaw(m_options.open(true));
}

void NetworkLine::socketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        fail(QStringLiteral("jméno %1 nelze přeložit").arg(m_address.host), QSerialPort::DeviceNotFoundError);
        break;
    case QAbstractSocket::ConnectionRefusedError:
        fail(QStringLiteral("spojení odmítnuto"), QSerialPort::OpenError);
        break;
    case QAbstractSocket::RemoteHostClosedError:
        fail(QStringLiteral("server spojení ukončil"), QSerialPort::ResourceError);
        break;
    default:
        fail(QStringLiteral("chyba spojení: ") + m_socket.errorString(), QSerialPort::ResourceError);
        break;
    }
}

void NetworkLine::timedOut()
{
    if (m_phase == Phase::Connecting) {
        fail(QStringLiteral("spojení nenavázáno do %1 s").arg(ConnectTimeoutMs / 1000), QSerialPort::TimeoutError);
        return;
    }
    if (m_phase != Phase::Negotiating)
        return;
    // A server that said nothing at all is frozen or speaks no Telnet: a
    // guess could corrupt every 0xFF of a frame, so the line fails and is
    // tried again. One that negotiated, but not the COM port control, is
    // a Telnet server that keeps its own settings.
    if (!m_options.heardFromServer()) {
        fail(QStringLiteral("server %1 neodpověděl na vyjednání Telnetu do %2 s")
                 .arg(hostAndPort(m_address))
                 .arg(NegotiationTimeoutMs / 1000),
            QSerialPort::TimeoutError);
        return;
    }
    negotiationEnded(
        QStringLiteral("server %1 nedokončil vyjednání RFC 2217 do %2 s, linka se používá s nastavením "
                       "serveru")
            .arg(hostAndPort(m_address))
            .arg(NegotiationTimeoutMs / 1000));
}

void NetworkLine::silent()
{
    fail(QStringLiteral("na odeslaná data nepřišla odpověď do %1 ms").arg(m_silenceMs), QSerialPort::TimeoutError);
}

void NetworkLine::pullIn()
{
    const qsizetype before = m_in.size();
    while (m_phase != Phase::Closed && m_in.size() < m_readBufferSize && m_socket.bytesAvailable() > 0) {
        // What a read takes decodes to at most as many bytes, so the
        // received data never outgrows its buffer.
        const QByteArray raw = m_socket.read(std::min<qint64>(m_readBufferSize - m_in.size(), kReadChunk));
        if (raw.isEmpty())
            break;
        if (!m_telnet) {
            if (m_phase == Phase::Open)
                m_in += raw;
            continue;
        }
        QByteArrayView rest(raw);
        while (!rest.isEmpty() && m_phase != Phase::Closed) {
            QByteArray data;
            std::optional<Telnet::Command> received;
            rest = rest.sliced(m_receiver.receive(rest, data, received));
            // Before the line opened it is not the exchange's answer to us.
            if (m_phase == Phase::Open)
                m_in += data;
            if (received)
                command(*received);
        }
    }
    // Only what the exchange sent ends the silence: Telnet commands may come
    // from a server whose line is dead, or swallow the data (a
    // subnegotiation that never ends).
    if (m_in.size() > before) {
        m_silence.stop();
        emit readyRead();
    }
}

void NetworkLine::command(const Telnet::Command &command)
{
    if (command.verb != Telnet::Do && command.verb != Telnet::Dont && command.verb != Telnet::Will &&
        command.verb != Telnet::Wont)
        return;  // the server's answers to our settings, its notices, NOP and friends
    sendRaw(m_options.reply(command.verb, command.option));
    const std::optional<bool> comPort = m_options.comPortAnswer();
    if (m_phase == Phase::Open && comPort == false)
        m_comPortControl = false;  // switched off later: no more settings to a server that would not take them
    if (m_phase != Phase::Negotiating || !comPort)
        return;
    if (!*comPort) {
        negotiationEnded(
            QStringLiteral("server %1 odmítl řízení linky podle RFC 2217, linka se používá s nastavením serveru")
                .arg(hostAndPort(m_address)));
        return;
    }
    m_comPortControl = true;
    sendRaw(ComPortControl::settingsCommands(m_settings) + ComPortControl::purgeReceived());
    negotiationEnded({});
}

void NetworkLine::negotiationEnded(const QString &settingsNotAppliedReason)
{
    m_deadline.stop();
    m_phase = Phase::Open;
    if (!settingsNotAppliedReason.isEmpty())
        emit settingsNotApplied(settingsNotAppliedReason);
    if (m_phase == Phase::Open)
        emit opened();
}

qint64 NetworkLine::read(char *data, qint64 count)
{
    const qint64 taken = std::min<qint64>(std::max<qint64>(count, 0), m_in.size());
    std::memcpy(data, m_in.constData(), size_t(taken));
    m_in.remove(0, taken);
    // What Qt holds already brings no new readyRead.
    pullIn();
    return taken;
}

bool NetworkLine::write(QByteArrayView data)
{
    if (m_phase != Phase::Open) {
        m_error = QStringLiteral("spojení není navázáno");
        m_errorCode = QSerialPort::NotOpenError;
        return false;
    }
    const QByteArray bytes = m_telnet ? Telnet::escape(data) : data.toByteArray();
    if (m_socket.write(bytes) != bytes.size()) {
        m_error = m_socket.errorString();
        m_errorCode = QSerialPort::WriteError;
        return false;
    }
    if (m_silenceMs > 0 && !m_silence.isActive())
        m_silence.start(m_silenceMs);
    return true;
}

bool NetworkLine::apply(const LineSettings &settings, LineSetting changed)
{
    if (m_address.kind == LineKind::Rfc2217 && !ComPortControl::carries(settings))
        return false;
    m_settings = settings;
    if (m_comPortControl && m_phase == Phase::Open)
        sendRaw(ComPortControl::settingCommand(m_settings, changed));
    return true;
}

void NetworkLine::sendRaw(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        m_socket.write(bytes);
}

void NetworkLine::fail(const QString &reason, int errorCode)
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_deadline.stop();
    m_silence.stop();
    m_error = reason;
    m_errorCode = errorCode;
    emit failed(reason, errorCode);
}
