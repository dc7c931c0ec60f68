#pragma once

#include "gateway/ClientAccess.h"
#include "gateway/ClientSockets.h"
#include "gateway/RefusalLog.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class LogSink;

// The listening socket on port 1234 and its connected clients. Socket events
// only set the status text; a client's bytes go to the read handler, and are
// dropped while there is none (during start-up, before the gateway exists).
// A connection from an address not allowed, or beyond the most clients, is
// closed as soon as it is taken.
//
// The agent reads and writes its clients' sockets itself, without waiting:
// each read event takes what is waiting into one buffer that serves every
// client, an answer goes to the system at once, and only what the system
// cannot take yet waits in the agent, until the client reads.
class ServerSocket : public QObject, public ClientSockets {
    Q_OBJECT
public:
    static constexpr int AcceptRetryMs = 100;
    static constexpr int ListenBacklog = 1024;
    // A client that does not read its answers is closed once this much waits
    // for it in the agent.
    static constexpr qint64 MaxPendingOutput = 64 * 1024;
    // The most one read event takes of a client: a request is far shorter,
    // and what is longer is refused whole anyway.
    static constexpr qsizetype ReadBufferBytes = 64 * 1024;
    // The most connections one event takes: the rest wait in the backlog
    // while the clients already connected are served.
    static constexpr int MostAcceptsAtOnce = 64;

    using ReadHandler = std::function<void(ClientConnection &, QByteArrayView request)>;

    ServerSocket(LogSink &log, const Clock &clock, QObject *parent = nullptr);
    ~ServerSocket() override;

    void setAccess(const ClientAccess &access) { m_access = access; }
    bool open(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::AnyIPv4));
    QString errorString() const { return m_server.errorString(); }
    // Why the last open failed, in words for the log.
    QString failureReason() const;
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    void close();

    void setReadHandler(ReadHandler handler) { m_readHandler = std::move(handler); }
    ClientConnection *FindClient(ClientHandle handle) override;
    Delivery sendToClient(ClientConnection &client, QByteArrayView bytes) override;
    // Clients connected and not closing.
    size_t clientCount() const { return connectedCount(); }
    // Tries to take a connection that failed, since the start.
    int failedAccepts() const { return m_failedAccepts; }
    // Takes the connections waiting now (the listener's event calls it).
    void acceptPending();

private:
    struct Client;

    void pauseAccepting(const QString &reason);
    void addClient(qintptr descriptor, const QString &peerAddress);
    // Why a new client is turned away, or nothing when it may stay.
    std::optional<LogEvent> refusal(const QString &peerAddress);
    size_t connectedCount() const;
    void readable(Client &client);
    // The peer will send nothing more: closed now, or once its answers are out.
    void peerFinished(Client &client);
    void writable(Client &client);
    // Hands what waits for the client to the system; false when the
    // connection broke.
    bool sendPending(Client &client);
    // Closes the connection now; the record goes once the event in hand is over.
    void closeClient(Client &client);
    void removeClosed();

    LogSink &m_log;
    // Listens only; the agent takes the connections itself, since Qt's own
    // accept keeps retrying when no descriptor is left.
    QTcpServer m_server;
    std::unique_ptr<QSocketNotifier> m_incoming;
    std::vector<std::unique_ptr<Client>> m_clients;
    ReadHandler m_readHandler;
    ClientAccess m_access;
    RefusalLog m_refusals;
    qintptr m_lastHandle = 0;
    QByteArray m_readBuffer;
    bool m_removalPosted = false;
    // Accepting pauses when a connection cannot be taken (no descriptors
    // left, say); it is tried again a little later.
    QTimer m_resumeAccepting;
    bool m_acceptFailing = false;
    int m_failedAccepts = 0;
    // Clients that closed are looked for once an accepting event at most:
    // a flood of connections at the cap costs no scan per connection.
    bool m_closedClientsReaped = false;
};
