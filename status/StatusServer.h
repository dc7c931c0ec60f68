#pragma once

#include "status/ConsoleFeed.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

class Clock;
struct MHD_Connection;
struct MHD_Daemon;

// The agent's HTTP endpoint: GET /metrics in Prometheus' text format,
// /status as JSON, and the read-only web console: the page (/, /console.css,
// /console.js), its data (/console.json) and its live feed (/events, server-
// sent events). Everything it serves comes from the feed the engine fills;
// it never asks the engine.
//
// libmicrohttpd parses the requests. It runs on the agent's one event loop:
// one notifier on the library's epoll descriptor and one timer set from its
// next time-out call its run step; no thread. Every bound is an option of
// the server object, so no handler can forget one: connections in all and
// per address, a fixed memory pool per connection that holds the request's
// line and headers (a longer header is refused, a pipelined request waits in
// the socket, not in memory), and a stalled connection's time-out; on top of
// those, each request's header must be complete within HeaderTimeoutMs of
// the connection being ready for it, which also ends idle connections.
// Requests with a body and methods other than GET and HEAD are refused
// unread.
class StatusServer : public QObject {
    Q_OBJECT
public:
    // Clients connected at once; the descriptors for them are held back
    // from the gateway's share.
    static constexpr int MostConnections = 32;
    // A browser opens up to six; one address cannot take all the others'.
    static constexpr int MostConnectionsPerAddress = 8;
    // Request line, headers and the answer's buffer of one connection.
    static constexpr std::size_t ConnectionMemoryBytes = 16 * 1024;
    static constexpr qint64 HeaderTimeoutMs = 10'000;
    // A connection that takes nothing of its answer for this long is closed.
    static constexpr unsigned StalledSeconds = 30;
    static constexpr int ListenBacklog = 64;
    // New log lines reach the browsers in batches, at most this late.
    static constexpr int StreamBatchMs = 100;
    // Event streams stay open for as long as a browser watches: they get
    // half the connections, so the figures and the page always find room,
    // and a quarter of those per address.
    static constexpr int MostStreams = MostConnections / 2;
    static constexpr int MostStreamsPerAddress = 4;
    // A stream whose browser leaves more than this unacknowledged in the
    // socket for StalledStreamMs is closed: it does not read, and holds a
    // place others could use.
    static constexpr qint64 KeptUpBytes = 16 * 1024;
    static constexpr qint64 StalledStreamMs = 30'000;

    using Admits = std::function<bool(const QHostAddress &)>;
    using Refused = std::function<void(const QHostAddress &)>;

    // logLines: how many log lines the console holds. admits decides who
    // may connect; refused hears of each address it turned away.
    StatusServer(const Clock &clock, int logLines, Admits admits, Refused refused);
    ~StatusServer() override;
    StatusServer(const StatusServer &) = delete;
    StatusServer &operator=(const StatusServer &) = delete;

    // The port listened on (port 0 asks the system for one), or 0 when the
    // address and port cannot be had.
    quint16 listen(const QHostAddress &address, quint16 port);

    // The engine's side: each log line as it is written, and a snapshot of
    // everything else (nothing happens when it equals the last).
    void appendLogLine(ConsoleLogLine line);
    void publish(ConsoleSnapshot snapshot);

    int connectionCount() const { return int(m_connections.size()); }

private:
    struct Stream;
    struct Watched {
        qintptr socket = -1;
        // When the request's header must be complete; none while a request
        // is being answered.
        std::optional<qint64> headerDueMs;
    };

    void run();
    void runSoon();
    void stop();
    void wakeStreamsSoon();
    void wakeStreams();
    void resumeStreams();
    void closeOverdueHeaders();
    // True when the request was refused (its answer is queued).
    bool refuseEarly(MHD_Connection *connection, const char *method, const char *url);
    bool streamAdmitted(MHD_Connection *connection) const;
    void closeStalledStreams();
    bool answer(MHD_Connection *connection, const char *url);
    bool answerStream(MHD_Connection *connection);
    void connectionStarted(MHD_Connection *connection);
    void headerReceived(MHD_Connection *connection);
    void requestEnded(MHD_Connection *connection);

    const Clock &m_clock;
    const Admits m_admits;
    const Refused m_refused;
    ConsoleFeed m_feed;
    QByteArray m_page;
    QByteArray m_style;
    QByteArray m_script;

    MHD_Daemon *m_daemon = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_runTimer;
    bool m_running = false;
    // Set by what happened inside a run that needs another at once.
    bool m_runAgain = false;
    std::unordered_map<MHD_Connection *, Watched> m_connections;
    // Its address marks a request whose refusal is queued.
    char m_refusedRequest = 0;
    QStringList m_ownNames;  // the names a request's Host may give besides addresses
    QTimer m_headerCheck;
    std::unordered_set<Stream *> m_streams;
    int m_suspendedStreams = 0;
    QTimer m_streamBatch;
    // Wakes the streams each second: a snapshot held back, a heartbeat due.
    QTimer m_streamTick;
};
