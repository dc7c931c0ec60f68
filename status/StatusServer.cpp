/*
 * Serves HTTP through libmicrohttpd from the Qt event loop, with no thread of its own. A notifier
 * on the library's epoll descriptor and a single-shot timer set from the library's own time-out
 * both call run, which calls MHD_run once. Each request meets the access callback twice:
 * refuseEarly runs when only the header is in, and answer runs on the second call. An event stream
 * becomes a callback response that suspends its connection when it has nothing to send, and is
 * resumed in batches when a log line or snapshot arrives. m_connections holds each live
 * connection's socket and header deadline, which the timers use to close late or stalled
 * connections.
 */
#include "status/StatusServer.h"

#include "common/Clock.h"
#include "platform/AcceptConnection.h"
#include "platform/SocketIo.h"
#include "status/EventStream.h"
#include "status/RequestHost.h"
#include "status/StatusFormat.h"

#include <QFile>
#include <QRandomGenerator>

#include <microhttpd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <netinet/in.h>

namespace {

// no-store keeps every figure and page out of caches, so each request sees the current feed.
const char *const kCacheControl = "no-store";
// The page and its script are the agent's own; nothing is loaded from
// elsewhere, and no other site may frame or read it.
const char *const kContentSecurity =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// The ":/" paths are Qt resources. A file that cannot be opened gives an empty array, so its path
// is then answered with an empty 200 body rather than stopping the constructor.
QByteArray resource(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every response gets these headers, refusals and event streams included: its content type, then
// no caching, the content security policy, no MIME sniffing and no referrer.
void addHeaders(MHD_Response *response, const char *contentType)
{
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_SECURITY_POLICY, kContentSecurity);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
}

// Sends bytes the response shares with the snapshot they came from.
bool respond(MHD_Connection *connection, unsigned status, const char *contentType, const QByteArray &bytes)
{
    // The heap QByteArray keeps the bytes alive after this function returns, until the library's
    // free callback deletes it. If the response cannot be created, that callback never runs, so
    // the array is freed here.
    auto *held = new QByteArray(bytes);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(held->size()), const_cast<char *>(held->constData()),
        [](void *cls) { delete static_cast<QByteArray *>(cls); }, held);
    if (!response) {
        delete held;
        return false;
    }
    addHeaders(response, contentType);
    const bool queued = MHD_queue_response(connection, status, response) == MHD_YES;
    // This only drops this function's reference: the library keeps the queued response until it
    // has been sent.
    MHD_destroy_response(response);
    return queued;
}

// A refusal: the connection ends after it, so that a body the client may
// still send is never read.
bool refuse(MHD_Connection *connection, unsigned status, const char *text, const char *allow = nullptr)
{
    // The texts are string literals, so MHD_RESPMEM_PERSISTENT lets the library use them as they
    // are, with no copy and no free.
    MHD_Response *response =
        MHD_create_response_from_buffer(std::strlen(text), const_cast<char *>(text), MHD_RESPMEM_PERSISTENT);
    if (!response)
        return false;
    addHeaders(response, "text/plain; charset=utf-8");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (allow)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    const bool queued = MHD_queue_response(connection, status, response) == MHD_YES;
    MHD_destroy_response(response);
    return queued;
}

// Visits every header to count those named Host, case-insensitively. A single lookup gives back
// just one value, so it cannot reveal a duplicate.
int hostHeaders(MHD_Connection *connection)
{
    int count = 0;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *) -> MHD_Result {
            if (key && qstricmp(key, MHD_HTTP_HEADER_HOST) == 0)
                ++*static_cast<int *>(cls);
            return MHD_YES;
        },
        &count);
    return count;
}

// Figures for scrapers, which name the host by its DNS name: access to them
// is the allow-list's alone. The console's pages are for browsers.
bool forScrapers(QByteArrayView path)
{
    return path == "/metrics" || path == "/status";
}

// The test works on the header's text. Any Content-Length other than the exact string "0" counts
// as a body, "00" included, and so does any Transfer-Encoding at all.
bool hasBody(MHD_Connection *connection)
{
    const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return (length && QByteArrayView(length) != "0") ||
           MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
}

}  // namespace

// One open event stream. It is created in answerStream and handed to the response as its callback
// context; the response's release callback removes it from m_streams and deletes it.
struct StatusServer::Stream {
    StatusServer *server;
    MHD_Connection *connection;
    EventStream events;
    QHostAddress from;
    // The last time the browser had taken what was sent to it.
    qint64 keptUpMs = 0;
    bool suspended = false;
    bool ending = false;  // its browser left or stopped reading
};

// The console's three files are read once here and served from memory. The feed's second argument
// is a random 64-bit number written in base 36. No timer starts here; listen and the first
// connection start them.
StatusServer::StatusServer(const Clock &clock, int logLines, Admits admits, Refused refused)
    : m_clock(clock)
    , m_admits(std::move(admits))
    , m_refused(std::move(refused))
    , m_feed(logLines, QByteArray::number(QRandomGenerator::global()->generate64(), 36))
    , m_page(resource(":/console/index.html"))
    , m_style(resource(":/console/console.css"))
    , m_script(resource(":/console/console.js"))
    , m_ownNames(machineNames())
{
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &StatusServer::run);
    // Deadlines are looked at once a second: a time-out of seconds needs no more.
    m_headerCheck.setInterval(1000);
    connect(&m_headerCheck, &QTimer::timeout, this, &StatusServer::closeOverdueHeaders);
    m_streamBatch.setSingleShot(true);
    m_streamBatch.setInterval(StreamBatchMs);
    connect(&m_streamBatch, &QTimer::timeout, this, &StatusServer::wakeStreams);
    m_streamTick.setInterval(int(EventStream::StateIntervalMs));
    // Stalled streams are marked first, so the same tick both ends them and wakes the rest for
    // held-back snapshots and heartbeats.
    connect(&m_streamTick, &QTimer::timeout, this, [this]() {
        closeStalledStreams();
        wakeStreams();
    });
}

StatusServer::~StatusServer()
{
    stop();
}

// Calls stop first, so a second listen replaces the first daemon. Port 0 lets the system choose,
// and the port actually bound is read back from the library and returned.
quint16 StatusServer::listen(const QHostAddress &address, quint16 port)
{
    stop();
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const bool isV6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (isV6) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, &bytes, sizeof bytes);
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    // bindTo points at v4 or v6 on this stack frame. The library binds during MHD_start_daemon,
    // before this function returns.
    const sockaddr *bindTo = isV6 ? reinterpret_cast<const sockaddr *>(&v6) : reinterpret_cast<const sockaddr *>(&v4);

    // The accept policy runs before any byte of the connection is read. A refused peer is reported
    // to m_refused, and MHD_NO makes the library close it.
    const auto admit = [](void *cls, const sockaddr *peer, socklen_t) -> MHD_Result {
        auto *self = static_cast<StatusServer *>(cls);
        const QHostAddress from(peer);
        if (self->m_admits(from))
            return MHD_YES;
        self->m_refused(from);
        return MHD_NO;
    };
    const auto request = [](void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                             const char *, size_t *uploadSize, void **requestContext) -> MHD_Result {
        auto *self = static_cast<StatusServer *>(cls);
        // First call: the header is in. A refusal goes now, so that the
        // library ends the connection without reading a body; an answer
        // goes at the second call, which keeps the connection for the next
        // request.
        if (!*requestContext) {
            self->headerReceived(connection);
            const bool refused = self->refuseEarly(connection, method, url);
            *requestContext = refused ? static_cast<void *>(&self->m_refusedRequest) : cls;
            return MHD_YES;
        }
        // A body is never read: the connection ends.
        if (*requestContext != cls || *uploadSize != 0)
            return MHD_NO;
        return self->answer(connection, url) ? MHD_YES : MHD_NO;
    };
    // Called however a request ended; requestEnded starts the header clock again for a connection
    // kept alive.
    const auto completed = [](void *cls, MHD_Connection *connection, void **, MHD_RequestTerminationCode) {
        static_cast<StatusServer *>(cls)->requestEnded(connection);
    };
    // Any notification other than STARTED is taken as the connection closing. Erasing it keeps
    // m_connections to live connections only.
    const auto notified = [](void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code) {
        auto *self = static_cast<StatusServer *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            self->connectionStarted(connection);
        } else {
            self->m_connections.erase(connection);
            // A place is free: the library listens again at its next run.
            self->runSoon();
        }
    };
    // The lambdas capture nothing, so they convert to plain function pointers. Naming the callback
    // types does that conversion, which the variadic MHD_start_daemon could not deduce.
    const MHD_AcceptPolicyCallback admitCallback = admit;
    const MHD_AccessHandlerCallback requestCallback = request;
    const MHD_RequestCompletedCallback completedCallback = completed;
    const MHD_NotifyConnectionCallback notifiedCallback = notified;

    // clang-format off: one option and its value a line
    m_daemon = MHD_start_daemon(MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | (isV6 ? MHD_USE_IPv6 : 0), port,
        admitCallback, this, requestCallback, this, MHD_OPTION_SOCK_ADDR, bindTo, MHD_OPTION_CONNECTION_LIMIT,
        unsigned(MostConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT, unsigned(MostConnectionsPerAddress),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(ConnectionMemoryBytes), MHD_OPTION_CONNECTION_TIMEOUT,
        StalledSeconds, MHD_OPTION_LISTEN_BACKLOG_SIZE, unsigned(ListenBacklog), MHD_OPTION_STRICT_FOR_CLIENT, int(1),
        MHD_OPTION_NOTIFY_COMPLETED, completedCallback, this, MHD_OPTION_NOTIFY_CONNECTION, notifiedCallback, this,
        MHD_OPTION_END);
    // clang-format on
    if (!m_daemon)
        return 0;
    // Without the epoll descriptor, the loop cannot tell when to run the library. Without the
    // bound port, a caller that passed 0 cannot learn where it listens. Either one missing fails
    // the listen.
    const MHD_DaemonInfo *epoll = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const MHD_DaemonInfo *bound = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    if (!epoll || !bound) {
        stop();
        return 0;
    }
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(epoll->epoll_fd), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StatusServer::run);
    // A first run at once arms m_runTimer from the library's own time-out.
    runSoon();
    return bound->port;
}

// Does nothing when not listening, so the destructor and listen can both call it. Clearing
// m_connections keeps no entry for a later daemon.
void StatusServer::stop()
{
    if (!m_daemon)
        return;
    // The library must not be stopped with a connection suspended.
    resumeStreams();
    m_notifier.reset();
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_connections.clear();
    m_runTimer.stop();
    m_headerCheck.stop();
    m_streamBatch.stop();
    m_streamTick.stop();
}

// m_running stops re-entry: a callback inside MHD_run that needs another run sets m_runAgain
// instead. Afterwards the timer is set to 0 ms if a run was asked for. Otherwise it takes the
// library's time-out, capped at INT_MAX because QTimer takes an int; for example, 250 ms gives a
// 250 ms timer. With no time-out, only the notifier wakes it.
void StatusServer::run()
{
    if (!m_daemon || m_running)
        return;
    m_running = true;
    m_runAgain = false;
    MHD_run(m_daemon);
    m_running = false;
    MHD_UNSIGNED_LONG_LONG timeoutMs = 0;
    if (std::exchange(m_runAgain, false))
        m_runTimer.start(0);
    else if (MHD_get_timeout(m_daemon, &timeoutMs) == MHD_YES)
        m_runTimer.start(int(std::min<MHD_UNSIGNED_LONG_LONG>(timeoutMs, INT_MAX)));
    else
        m_runTimer.stop();
}

void StatusServer::runSoon()
{
    if (m_running)
        m_runAgain = true;
    else if (m_daemon)
        m_runTimer.start(0);
}

// Every line goes to the feed. Streams are only scheduled, and only when some are suspended
// waiting for news.
void StatusServer::appendLogLine(ConsoleLogLine line)
{
    m_feed.log().append(std::move(line));
    wakeStreamsSoon();
}

void StatusServer::publish(ConsoleSnapshot snapshot)
{
    if (m_feed.publish(std::move(snapshot)))
        wakeStreamsSoon();
}

// The batch timer is single-shot and is not restarted while it runs. A burst of forty lines within
// 100 ms therefore wakes the streams once, at most StreamBatchMs after the first line.
void StatusServer::wakeStreamsSoon()
{
    if (m_suspendedStreams > 0 && !m_streamBatch.isActive())
        m_streamBatch.start();
}

// Resumed connections are served only in the library's next run, hence runSoon.
void StatusServer::wakeStreams()
{
    if (m_suspendedStreams == 0)
        return;
    resumeStreams();
    runSoon();
}

// Once every stream it counted has been resumed, the counter goes back to zero.
void StatusServer::resumeStreams()
{
    for (Stream *stream : m_streams)
        if (stream->suspended) {
            MHD_resume_connection(stream->connection);
            stream->suspended = false;
        }
    m_suspendedStreams = 0;
}

// A connection gets HeaderTimeoutMs for its first header, for example started at 5000 ms it is due
// by 15000 ms. A socket of -1, when the library cannot give one, means the timers never shut the
// connection down.
void StatusServer::connectionStarted(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    m_connections[connection] = Watched{info ? qintptr(info->connect_fd) : -1, m_clock.monotonicMs() + HeaderTimeoutMs};
    if (!m_headerCheck.isActive())
        m_headerCheck.start();
}

// Clears the deadline while the request is answered, so a long answer or an open stream is not cut
// off by the header time-out.
void StatusServer::headerReceived(MHD_Connection *connection)
{
    if (const auto found = m_connections.find(connection); found != m_connections.end())
        found->second.headerDueMs.reset();
}

void StatusServer::requestEnded(MHD_Connection *connection)
{
    // A connection kept alive has as long for its next request's header.
    if (const auto found = m_connections.find(connection); found != m_connections.end())
        found->second.headerDueMs = m_clock.monotonicMs() + HeaderTimeoutMs;
}

// Stops its own timer once no connection is left; connectionStarted starts it again. Resetting a
// deadline after the shutdown keeps the same socket from being shut down twice.
void StatusServer::closeOverdueHeaders()
{
    if (m_connections.empty()) {
        m_headerCheck.stop();
        return;
    }
    const qint64 now = m_clock.monotonicMs();
    bool closed = false;
    for (auto &[connection, watched] : m_connections)
        if (watched.headerDueMs && now >= *watched.headerDueMs && watched.socket >= 0) {
            // The library sees the end at its next run and lets the connection go.
            shutDownConnection(watched.socket);
            watched.headerDueMs.reset();
            closed = true;
        }
    if (closed)
        runSoon();
}

// With KeptUpBytes at 16 KiB, a stream holding 20 KiB unacknowledged does not advance keptUpMs and
// is marked ending 30 s after it last did. A failed query, a negative count, is treated the same
// way. Resuming all streams lets each marked one reach its read callback and end.
void StatusServer::closeStalledStreams()
{
    const qint64 now = m_clock.monotonicMs();
    bool closed = false;
    for (Stream *stream : m_streams) {
        const auto watched = m_connections.find(stream->connection);
        if (watched == m_connections.end() || watched->second.socket < 0)
            continue;
        // What waits unacknowledged in the socket: a browser that reads
        // keeps it small, one that stopped reading lets it grow. A stream
        // waiting for news does not see its browser leave: it is looked for.
        const qint64 unsent = SocketIo::unsentBytes(watched->second.socket);
        const bool left = peerHasClosed(watched->second.socket);
        if (!left && unsent >= 0 && unsent <= KeptUpBytes) {
            stream->keptUpMs = now;
        } else if (left || now - stream->keptUpMs >= StalledStreamMs) {
            // Ended by its own reader at the next run: the library closes it.
            stream->ending = true;
            closed = true;
        }
    }
    if (closed) {
        resumeStreams();
        runSoon();
    }
}

// The checks run in a fixed order: method, body, duplicate Host, host name, stream room. The first
// that fails is answered. Only /metrics and /status skip the host-name check; a missing Host is
// passed on as an empty view.
bool StatusServer::refuseEarly(MHD_Connection *connection, const char *method, const char *url)
{
    const QByteArrayView verb(method);
    if (verb != "GET" && verb != "HEAD")
        return refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Metoda není povolena\n", "GET, HEAD");
    if (hasBody(connection))
        return refuse(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Požadavek nesmí mít tělo\n");
    // Which one would count is a guess a proxy and this server may make
    // differently: neither is taken.
    if (hostHeaders(connection) > 1)
        return refuse(connection, MHD_HTTP_BAD_REQUEST, "Požadavek má víc hlaviček Host\n");
    const QByteArrayView path(url);
    const char *host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (!forScrapers(path) && !isOwnHost(host ? QByteArrayView(host) : QByteArrayView(), m_ownNames))
        return refuse(connection, MHD_HTTP_MISDIRECTED_REQUEST, "Neznámé jméno serveru\n");
    // Event streams stay open: a crowd of them must leave room for the
    // figures and the page.
    if (path == "/events" && !streamAdmitted(connection))
        return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Příliš mnoho otevřených záznamů událostí\n");
    return false;
}

// The stream being asked for is not in m_streams yet; answerStream adds it. With 16 streams open,
// none more are allowed. With four from one address, a fifth from it is refused even below the
// total. A client whose address is unknown is judged by the total alone.
bool StatusServer::streamAdmitted(MHD_Connection *connection) const
{
    if (int(m_streams.size()) >= MostStreams)
        return false;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return true;
    const QHostAddress from(info->client_addr);
    const auto sameAddress = [&](const Stream *stream) { return stream->from == from; };
    return std::count_if(m_streams.begin(), m_streams.end(), sameAddress) < MostStreamsPerAddress;
}

// The console's files need no snapshot, but the figures do. Before the first publish, /status,
// /metrics and /console.json fall through to 404.
bool StatusServer::answer(MHD_Connection *connection, const char *url)
{
    const QByteArrayView path(url);
    if (path == "/events")
        return answerStream(connection);
    if (path == "/")
        return respond(connection, MHD_HTTP_OK, "text/html; charset=utf-8", m_page);
    if (path == "/console.css")
        return respond(connection, MHD_HTTP_OK, "text/css; charset=utf-8", m_style);
    if (path == "/console.js")
        return respond(connection, MHD_HTTP_OK, "text/javascript; charset=utf-8", m_script);
    const std::shared_ptr<const PublishedSnapshot> snapshot = m_feed.snapshot();
    if (snapshot && path == "/status")
        return respond(connection, MHD_HTTP_OK, "application/json", snapshot->statusJson());
    if (snapshot && path == "/metrics")
        return respond(connection, MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8", snapshot->prometheusText());
    if (snapshot && path == "/console.json")
        return respond(connection, MHD_HTTP_OK, "application/json", snapshot->consoleJson());
    return respond(connection, MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", QByteArrayLiteral("Nenalezeno\n"));
}

// Last-Event-ID goes to EventStream, as an empty view when absent. keptUpMs starts at now, so a
// new stream has a full StalledStreamMs before it can be judged stalled.
bool StatusServer::answerStream(MHD_Connection *connection)
{
    const char *lastEventId = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Last-Event-ID");
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const qint64 now = m_clock.monotonicMs();
    auto *stream = new Stream{this, connection, EventStream(m_feed, QByteArrayView(lastEventId), now),
        info && info->client_addr ? QHostAddress(info->client_addr) : QHostAddress(), now};
    // Gives the library what EventStream fills. A stream marked ending returns END_WITH_ERROR, so
    // the library closes its connection. Returning 0 after suspending means nothing to send yet,
    // not the end.
    const auto read = [](void *cls, uint64_t, char *buffer, size_t max) -> ssize_t {
        auto *stream = static_cast<Stream *>(cls);
        StatusServer &server = *stream->server;
        if (stream->ending)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        const qsizetype filled =
            stream->events.fill(buffer, qsizetype(std::min<size_t>(max, INT_MAX)), server.m_clock.monotonicMs());
        if (filled > 0)
            return filled;
        // Nothing new: the connection waits, out of the library's loop,
        // until a line or a snapshot wakes it.
        MHD_suspend_connection(stream->connection);
        stream->suspended = true;
        ++server.m_suspendedStreams;
        return 0;
    };
    // Runs once the library is done with the response. The tick stops when the last stream goes,
    // and answerStream starts it with the next.
    const auto release = [](void *cls) {
        auto *stream = static_cast<Stream *>(cls);
        StatusServer &server = *stream->server;
        server.m_streams.erase(stream);
        if (server.m_streams.empty())
            server.m_streamTick.stop();
        delete stream;
    };
    // MHD_SIZE_UNKNOWN sends the stream without a length. 4096 is the block size the library reads
    // in.
    MHD_Response *response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read, stream, release);
    // If the response cannot be made, release never runs and the stream is not yet in m_streams,
    // so it is freed here.
    if (!response) {
        delete stream;
        return false;
    }
    m_streams.insert(stream);
    if (!m_streamTick.isActive())
        m_streamTick.start();
    addHeaders(response, "text/event-stream; charset=utf-8");
    const bool queued = MHD_queue_response(connection, MHD_HTTP_OK, response) == MHD_YES;
    MHD_destroy_response(response);
    return queued;
}
