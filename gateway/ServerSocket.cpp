#include "gateway/ServerSocket.h"

#include "log/LogSink.h"
#include "platform/AcceptConnection.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace {

QString clientName(const ClientConnection &client)
{
    return client.address + u':' + QString::number(client.descriptor);
}

}  // namespace

ServerSocket::ServerSocket(LogSink &log, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_refusals(log, clock)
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
    m_log.SetStatusText(QStringLiteral("OnListen"));
    return true;
}

void ServerSocket::close()
{
    m_resumeAccepting.stop();
    m_incoming.reset();
    m_server.close();
    for (const auto &client : m_clients) {
        client->socket->disconnect(this);
        client->socket->abort();
        delete client->socket;
    }
    m_clients.clear();
}

ClientConnection *ServerSocket::FindClient(ClientHandle handle)
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(),
                                    [handle](const auto &client) { return client->handle == handle; });
    return found == m_clients.end() || (*found)->closing ? nullptr : found->get();
}

std::vector<std::unique_ptr<ClientConnection>>::iterator ServerSocket::findBySocket(const QTcpSocket *socket)
{
    return std::find_if(m_clients.begin(), m_clients.end(),
                        [socket](const auto &client) { return client->socket == socket; });
}

void ServerSocket::acceptPending()
{
    for (;;) {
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
        m_log.WriteLog(QStringLiteral("!Err"), QStringLiteral("Chyba přijetí spojení TCP/IP: ") + reason);
    m_acceptFailing = true;
    // The waiting connection stays in the backlog; asking again at once would fail again.
    m_incoming->setEnabled(false);
    m_resumeAccepting.start();
}

void ServerSocket::addClient(qintptr descriptor, const QString &peerAddress)
{
    const QHostAddress peer(peerAddress);
    if (const auto reason = refusal(peer)) {
        closeConnection(descriptor);
        m_refusals.refused(peerAddress, *reason);
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        closeConnection(descriptor);
        delete socket;
        return;
    }
    m_log.SetStatusText(QStringLiteral("OnGetSocket"));
    m_log.SetStatusText(QStringLiteral("OnAccept"));
    auto client = std::make_unique<ClientConnection>();
    client->socket = socket;
    client->handle = ClientHandle{++m_lastHandle};
    client->descriptor = descriptor;
    client->address = peerAddress;
    m_log.SetStatusText(QStringLiteral("OnClientConnect ") + client->address);
    m_clients.push_back(std::move(client));

    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { clientRead(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this,
            [this]() { m_log.SetStatusText(QStringLiteral("OnClientWrite")); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer's orderly close is a disconnect, not an error.
        if (error != QAbstractSocket::RemoteHostClosedError)
            m_log.SetStatusText(QStringLiteral("OnClientError"));
    });
    // It no longer counts against the most clients from now on; it is
    // removed later, not inside the signal: a write that fails closes the
    // socket while the gateway still holds its connection. Queued on the
    // socket, so it goes with the socket when the socket goes first.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { markClosing(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, [this, socket]() { dropClient(socket); }, Qt::QueuedConnection);
}

std::optional<QString> ServerSocket::refusal(const QHostAddress &address)
{
    if (!m_access.admits(address))
        return RefusalLog::AddressNotAllowed;
    if (m_access.maxClients > 0 && connectedCount() >= size_t(m_access.maxClients)) {
        // A client that closed and at once connected again must not find
        // its old connection still counted: the loop may not have told yet.
        for (const auto &client : m_clients)
            if (!client->closing && peerHasClosed(client->descriptor))
                closeClient(*client);
        if (connectedCount() >= size_t(m_access.maxClients))
            return QStringLiteral("připojeno již nejvíce klientů (%1)").arg(m_access.maxClients);
    }
    return std::nullopt;
}

size_t ServerSocket::connectedCount() const
{
    return size_t(
        std::count_if(m_clients.begin(), m_clients.end(), [](const auto &client) { return !client->closing; }));
}

void ServerSocket::markClosing(const QTcpSocket *socket)
{
    const auto found = findBySocket(socket);
    if (found != m_clients.end())
        (*found)->closing = true;
}

ClientSockets::Delivery ServerSocket::sendToClient(ClientConnection &client, QByteArrayView bytes)
{
    QTcpSocket *socket = client.socket;
    if (client.closing || socket->state() != QAbstractSocket::ConnectedState)
        return Delivery::Refused;
    socket->write(bytes.data(), bytes.size());
    // Handed to the system now: a peer that half-closed after asking would
    // otherwise lose the answer when Qt sees its close and drops the buffer.
    socket->flush();
    const qint64 waiting = socket->bytesToWrite();
    if (waiting > MaxPendingOutput) {
        m_log.WriteLog(QStringLiteral("!Err"),
                       QStringLiteral("Klient TCP/IP %1 nepřebírá odpovědi (%2 bajtů čeká), spojení ukončeno")
                           .arg(clientName(client))
                           .arg(waiting));
        closeClient(client);
        return Delivery::Refused;
    }
    return waiting == 0 ? Delivery::HandedOver : Delivery::Queued;
}

void ServerSocket::closeClient(ClientConnection &client)
{
    client.closing = true;
    client.socket->abort();
}

void ServerSocket::dropClient(QTcpSocket *socket)
{
    const auto found = findBySocket(socket);
    if (found == m_clients.end())
        return;
    m_log.SetStatusText(QStringLiteral("OnClientDisconnect ") + (*found)->address);
    m_clients.erase(found);
    socket->disconnect(this);
    socket->deleteLater();
}

void ServerSocket::clientRead(QTcpSocket *socket)
{
    const QByteArray request = socket->readAll();
    const auto found = findBySocket(socket);
    if (found == m_clients.end() || (*found)->closing || !m_readHandler)
        return;
    m_readHandler(**found, request);
}
