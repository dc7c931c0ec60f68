#include "gateway/ServerSocket.h"

#include "log/LogSink.h"
#include "platform/AcceptConnection.h"
#include "platform/SocketIo.h"

#include <QHostAddress>

#include <algorithm>

// A connected client with what the agent holds for it: its socket's
// notifiers and the part of its answers the system has not taken yet.
struct ServerSocket::Client : ClientConnection {
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;  // on only while answers wait
    QByteArray output;
    qsizetype outputSent = 0;  // of output, already with the system
    bool peerDone = false;     // sends no more; closed once its answers are out

    qsizetype waiting() const { return output.size() - outputSent; }
};

namespace {

LogSubject subjectOf(const ClientConnection &client)
{
    return clientSubject(client.address, client.descriptor);
}

}  // namespace

ServerSocket::ServerSocket(LogSink &log, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_refusals(log, clock)
    , m_readBuffer(ReadBufferBytes, Qt::Uninitialized)
{
    m_resumeAccepting.setSingleShot(true);
    m_resumeAccepting.setInterval(AcceptRetryMs);
    connect(&m_resumeAccepting, &QTimer::timeout, this, [this]() {
        if (m_incoming)
            m_incoming->setEnabled(true);
    });
}

ServerSocket::~ServerSocket()
{
    close();
}

bool ServerSocket::open(quint16 port, const QHostAddress &address)
{
    // Hundreds of clients may connect at once, faster than one pass of the
    // event loop accepts them.
    m_server.setListenBacklogSize(ListenBacklog);
    if (!m_server.listen(address, port))
        return false;
    m_server.pauseAccepting();
    m_incoming = std::make_unique<QSocketNotifier>(m_server.socketDescriptor(), QSocketNotifier::Read);
    connect(m_incoming.get(), &QSocketNotifier::activated, this, &ServerSocket::acceptPending);
    m_log.ShowStatus(Event::SocketListening);
    return true;
}

QString ServerSocket::failureReason() const
{
    switch (m_server.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("port už používá jiný program");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("tato adresa na počítači není");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("chybí oprávnění");
    default:
        return m_server.errorString();
    }
}

void ServerSocket::close()
{
    m_resumeAccepting.stop();
    m_incoming.reset();
    m_server.close();
    for (const auto &client : m_clients)
        closeClient(*client);
    m_clients.clear();
}

ClientConnection *ServerSocket::FindClient(ClientHandle handle)
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(),
                                    [handle](const auto &client) { return client->handle == handle; });
    return found == m_clients.end() || (*found)->closing ? nullptr : found->get();
}

void ServerSocket::acceptPending()
{
    m_closedClientsReaped = false;
    for (int accepted = 0; accepted < MostAcceptsAtOnce; ++accepted) {
        const AcceptResult taken = acceptConnection(m_server.socketDescriptor());
        switch (taken.outcome) {
        case AcceptResult::Outcome::Accepted:
            addClient(taken.descriptor, taken.peerAddress);
            break;
        case AcceptResult::Outcome::ConnectionLost:
            break;
        case AcceptResult::Outcome::NoneWaiting:
            // Caught up with every waiting connection: a run of failures ends.
            m_acceptFailing = false;
            return;
        case AcceptResult::Outcome::Failed:
            pauseAccepting(taken.error);
            return;
        }
    }
}

void ServerSocket::pauseAccepting(const QString &reason)
{
    ++m_failedAccepts;
    // Once per run of failures: a client flood must not flood the log as well.
    if (!m_acceptFailing)
        m_log.WriteLog({Event::AcceptFailed, {reason}});
    m_acceptFailing = true;
    // The waiting connection stays in the backlog; asking again at once would fail again.
    m_incoming->setEnabled(false);
    m_resumeAccepting.start();
}

void ServerSocket::addClient(qintptr descriptor, const QString &peerAddress)
{
    if (const auto refused = refusal(peerAddress)) {
        closeConnection(descriptor);
        m_refusals.refused(peerAddress, *refused);
        return;
    }
    m_log.ShowStatus(Event::SocketTaking);
    m_log.ShowStatus(Event::SocketAccepted);
    auto client = std::make_unique<Client>();
    client->handle = ClientHandle{++m_lastHandle};
    client->descriptor = descriptor;
    client->address = peerAddress;
    Client *const added = client.get();
    client->reader = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(client->reader.get(), &QSocketNotifier::activated, this, [this, added]() { readable(*added); });
    client->writer = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
    client->writer->setEnabled(false);
    connect(client->writer.get(), &QSocketNotifier::activated, this, [this, added]() { writable(*added); });
    m_log.ShowStatus({Event::ClientConnected, {client->address}});
    m_clients.push_back(std::move(client));
}

std::optional<LogEvent> ServerSocket::refusal(const QString &peerAddress)
{
    if (!m_access.admits(QHostAddress(peerAddress)))
        return LogEvent(Event::GatewayConnectionNotAllowed, {peerAddress});
    if (m_access.maxClients > 0 && connectedCount() >= size_t(m_access.maxClients) && !m_closedClientsReaped) {
        // A client that closed and at once connected again must not find
        // its old connection still counted: the loop may not have told yet.
        // One that half-closed after asking still waits for its answers.
        m_closedClientsReaped = true;
        for (const auto &client : m_clients)
            if (!client->closing && !client->peerDone && peerHasClosed(client->descriptor))
                peerFinished(*client);
    }
    if (m_access.maxClients > 0 && connectedCount() >= size_t(m_access.maxClients))
        return LogEvent(Event::GatewayConnectionOverCap, {peerAddress, qint64(m_access.maxClients)});
    return std::nullopt;
}

size_t ServerSocket::connectedCount() const
{
    return size_t(
        std::count_if(m_clients.begin(), m_clients.end(), [](const auto &client) { return !client->closing; }));
}

void ServerSocket::readable(Client &client)
{
    // One read takes all that waits (up to the buffer): the peer's end of
    // sending, if it came with the bytes, is seen at the next event.
    const SocketIo::Received got = SocketIo::receive(client.descriptor, m_readBuffer.data(), ReadBufferBytes);
    if (got.count > 0 && m_readHandler)
        m_readHandler(client, QByteArrayView(m_readBuffer.constData(), got.count));
    if (client.closing)
        return;  // the handler closed it
    switch (got.outcome) {
    case SocketIo::Received::Outcome::Failed:
        m_log.ShowStatus(Event::ClientError);
        closeClient(client);
        break;
    case SocketIo::Received::Outcome::PeerDone:
        peerFinished(client);
        break;
    case SocketIo::Received::Outcome::Bytes:
    case SocketIo::Received::Outcome::NothingYet:
        break;
    }
}

void ServerSocket::peerFinished(Client &client)
{
    // A client that half-closed after asking still gets what waits for it.
    client.peerDone = true;
    client.reader->setEnabled(false);
    if (client.waiting() == 0)
        closeClient(client);
}

ClientSockets::Delivery ServerSocket::sendToClient(ClientConnection &connection, QByteArrayView bytes)
{
    // Every connection handed out is one of this server's.
    Client &client = static_cast<Client &>(connection);
    if (client.closing)
        return Delivery::Refused;
    if (client.waiting() == 0) {
        // Handed to the system now: a peer that half-closed after asking
        // still gets the answer.
        const qsizetype sent = SocketIo::send(client.descriptor, bytes.data(), bytes.size());
        if (sent < 0) {
            m_log.ShowStatus(Event::ClientError);
            closeClient(client);
            return Delivery::Refused;
        }
        m_log.ShowStatus(Event::ClientWritten);
        if (sent == bytes.size())
            return Delivery::HandedOver;
        bytes = bytes.sliced(sent);
    }
    const qint64 waiting = client.waiting() + bytes.size();
    if (waiting > MaxPendingOutput) {
        m_log.WriteLog({Event::ClientNotReading, {waiting}, subjectOf(client)});
        closeClient(client);
        return Delivery::Refused;
    }
    if (client.outputSent > 0) {
        client.output.remove(0, client.outputSent);
        client.outputSent = 0;
    }
    client.output.append(bytes.data(), bytes.size());
    client.writer->setEnabled(true);
    return Delivery::Queued;
}

void ServerSocket::writable(Client &client)
{
    if (!sendPending(client))
        return;
    if (client.waiting() > 0)
        return;
    client.output.clear();
    client.outputSent = 0;
    client.writer->setEnabled(false);
    if (client.peerDone)
        closeClient(client);
}

bool ServerSocket::sendPending(Client &client)
{
    while (client.waiting() > 0) {
        const qsizetype sent =
            SocketIo::send(client.descriptor, client.output.constData() + client.outputSent, client.waiting());
        if (sent < 0) {
            m_log.ShowStatus(Event::ClientError);
            closeClient(client);
            return false;
        }
        if (sent == 0)
            break;
        client.outputSent += sent;
        m_log.ShowStatus(Event::ClientWritten);
    }
    return true;
}

void ServerSocket::closeClient(Client &client)
{
    if (client.closing)
        return;
    client.closing = true;
    // The notifiers go before the descriptor: its number may come back with
    // the next connection.
    client.reader.reset();
    client.writer.reset();
    closeConnection(client.descriptor);
    client.output = QByteArray();
    client.outputSent = 0;
    if (!m_removalPosted) {
        m_removalPosted = true;
        QMetaObject::invokeMethod(this, &ServerSocket::removeClosed, Qt::QueuedConnection);
    }
}

void ServerSocket::removeClosed()
{
    m_removalPosted = false;
    const auto gone =
        std::stable_partition(m_clients.begin(), m_clients.end(), [](const auto &client) { return !client->closing; });
    for (auto it = gone; it != m_clients.end(); ++it)
        m_log.ShowStatus({Event::ClientDisconnected, {(*it)->address}});
    m_clients.erase(gone, m_clients.end());
}
