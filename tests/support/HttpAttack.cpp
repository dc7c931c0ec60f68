/*
 * Drives hostile loopback clients from a worker thread, which the constructor starts after it has
 * planned every client. Each kind connects to the given port from its own source address. run()
 * opens all clients, then each pass builds a poll set from wanted(), waits, and lets serve() read,
 * send the kind's next piece or close the client. Any closed client other than an Idle one reopens
 * in the same pass. Counters sit in m_figures under m_mutex, so figures() can copy them from the
 * test's thread while the attack runs, and stop() sets the atomic flag and joins.
 */
#include "support/HttpAttack.h"

#include <QElapsedTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Idle clients only connect, Slow ones drip a header that never ends, Malformed ones send one
// table entry per connection, and Pipelined ones write batches of requests.
enum class Kind { Idle, Slow, Malformed, Pipelined };

// The fourth entry is built with an explicit length of 8 because a QByteArray made from a plain C
// string stops at its first NUL byte.
const QByteArray MalformedRequests[] = {
    "GARBAGE\r\n\r\n",
    "GET\r\n\r\n",
    "GET / HTTP/9.9\r\nHost: a\r\n\r\n",
    QByteArray("\x00\x01\x02\xff\r\n\r\n", 8),
    "GET / HTTP/1.1\r\nHost: a\r\nNo colon here\r\n\r\n",
    "GET /" + QByteArray(40000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n",
    "POST /status HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\n",
    "GET / HTTP/1.1\r\n" + QByteArray("X: y\r\n").repeated(5000) + "\r\n",
};

const QByteArray PipelinedRequest = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

}  // namespace

struct HttpAttack::Client {
    Kind kind = Kind::Idle;
    in_addr_t from = 0;
    // This is -1 while closed, or when socket() failed. poll() ignores a negative descriptor, and
    // run() tries open() again on the next pass for every kind except Idle.
    int fd = -1;
    qint64 sent = 0;
    qint64 nextSendMs = 0;
    // open() never resets this, so each new Malformed connection takes the next table entry, and
    // the ninth connection wraps back to the first (8 % 8 = 0).
    int round = 0;
    // Set on the first POLLOUT, which is how a nonblocking connect reports that it has completed.
    bool connected = false;
    QByteArray received;
};

HttpAttack::HttpAttack(quint16 port, Plan plan)
    : m_port(port)
    , m_plan(plan)
{
    const auto add = [this](Kind kind, int count, const auto &address) {
        for (int i = 0; i < count; ++i) {
            Client client;
            client.kind = kind;
            client.from = htonl(address(i));
            m_clients.push_back(client);
        }
    };
    const in_addr_t base = 0x7f000000;
    add(Kind::Idle, plan.idleConnections,
        [&](int i) { return base | 0x0100u | in_addr_t(1 + i % std::max(plan.idleAddresses, 1)); });
    add(Kind::Slow, plan.slowConnections, [&](int) { return base | 2u; });
    add(Kind::Malformed, plan.malformedConnections, [&](int) { return base | 3u; });
    add(Kind::Pipelined, plan.pipelinedConnections, [&](int) { return base | 4u; });
    m_thread = std::thread([this]() { run(); });
}

HttpAttack::~HttpAttack()
{
    stop();
}

void HttpAttack::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

HttpAttack::Figures HttpAttack::figures() const
{
    std::lock_guard lock(m_mutex);
    return m_figures;
}

void HttpAttack::open(Client &client)
{
    // The socket is nonblocking, so connect() returns before the handshake ends, and completion
    // later shows up as POLLOUT in serve().
    client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (client.fd < 0)
        return;
    // Binding to client.from before connecting makes the server see each kind arrive from its own
    // loopback address.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = client.from;
    ::bind(client.fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(client.fd, reinterpret_cast<sockaddr *>(&server), sizeof server);
    client.sent = 0;
    client.connected = false;
    client.received.clear();
    std::lock_guard lock(m_mutex);
    // Counted on every opening, reopens included, so for Malformed each count stands for one
    // request about to be sent.
    if (client.kind == Kind::Slow)
        ++m_figures.slowConnections;
    else if (client.kind == Kind::Pipelined)
        ++m_figures.pipelinedConnections;
    else if (client.kind == Kind::Malformed)
        ++m_figures.malformedSent;
}

void HttpAttack::closeClient(Client &client, bool byServer)
{
    ::close(client.fd);
    client.fd = -1;
    std::lock_guard lock(m_mutex);
    switch (client.kind) {
    case Kind::Idle:
        if (byServer)
            ++m_figures.idleClosedByServer;
        break;
    case Kind::Slow:
        if (byServer) {
            ++m_figures.slowClosedByServer;
            m_figures.slowMostBytesTaken = std::max(m_figures.slowMostBytesTaken, client.sent);
        }
        break;
    case Kind::Malformed:
        if (byServer)
            ++m_figures.malformedClosedByServer;
        // Checked on every close of a Malformed client, and only the start of the bytes kept from
        // the reply is looked at.
        if (client.received.startsWith("HTTP/1.1 4") || client.received.startsWith("HTTP/1.1 5"))
            ++m_figures.malformedRefused;
        break;
    case Kind::Pipelined:
        break;
    }
}

void HttpAttack::serve(Client &client, short events, qint64 nowMs)
{
    // POLLHUP and POLLERR also go through recv(), so a reset or an end of stream shows up as 0 or
    // an error and closes the client as closed by the server.
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            closeClient(client, true);
            return;
        }
        if (got > 0 && client.received.size() < 4096)
            client.received.append(buffer, got);
    }
    if (!(events & POLLOUT))
        return;
    if (!client.connected) {
        client.connected = true;
        if (client.kind == Kind::Idle) {
            std::lock_guard lock(m_mutex);
            ++m_figures.idleOpened;
        }
    }
    QByteArray piece;
    switch (client.kind) {
    case Kind::Idle:
        return;
    case Kind::Slow:
        if (nowMs < client.nextSendMs || client.sent >= m_plan.slowHeaderBytes)
            return;
        // The first piece is the request line, Host and an X-Filler name: 43 bytes with no blank
        // line. Each later piece adds slowChunkBytes to that header's value. With the defaults and
        // whole writes, 43 + 1024 × 1024 passes the 1 MiB mark after 1024 chunks, each at least 20
        // ms apart, so about 20 s.
        piece = client.sent == 0 ? QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ")
                                 : QByteArray(m_plan.slowChunkBytes, 'x');
        client.nextSendMs = nowMs + m_plan.slowPauseMs;
        break;
    case Kind::Malformed:
        if (client.sent > 0)
            return;
        piece = MalformedRequests[client.round++ % std::size(MalformedRequests)];
        break;
    case Kind::Pipelined:
        if (client.sent >= m_plan.pipelinedBytesEach)
            return;
        piece = PipelinedRequest.repeated(64);
        break;
    }
    // MSG_NOSIGNAL turns a write to a reset connection into an EPIPE error instead of a SIGPIPE
    // that would end the test process.
    const ssize_t written = ::send(client.fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
        closeClient(client, true);
        return;
    }
    if (written > 0) {
        client.sent += written;
        if (client.kind == Kind::Pipelined) {
            std::lock_guard lock(m_mutex);
            m_figures.pipelinedBytes += written;
        }
    }
}

// What a client waits for: it asks to write only when it has something to
// write, so that the attack sleeps between its steps.
short HttpAttack::wanted(const Client &client, qint64 nowMs) const
{
    if (client.fd < 0)
        return 0;
    // Until the connect completes, every kind, Idle included, waits for POLLOUT to learn of it.
    bool writes = !client.connected;
    switch (client.kind) {
    case Kind::Idle:
        break;
    case Kind::Slow:
        writes = writes || (nowMs >= client.nextSendMs && client.sent < m_plan.slowHeaderBytes);
        break;
    case Kind::Malformed:
        writes = writes || client.sent == 0;
        break;
    case Kind::Pipelined:
        writes = writes || client.sent < m_plan.pipelinedBytesEach;
        break;
    }
    return short(POLLIN | (writes ? POLLOUT : 0));
}

void HttpAttack::run()
{
    QElapsedTimer clock;
    clock.start();
    for (Client &client : m_clients)
        open(client);
    std::vector<pollfd> polled;
    while (!m_stop) {
        polled.clear();
        // Interests are computed from the time before the wait and actions from the time after it.
        // The wait is capped at slowPauseMs, so Slow clients keep their pace and m_stop is seen at
        // least that often.
        const qint64 before = clock.elapsed();
        for (const Client &client : m_clients)
            polled.push_back(pollfd{client.fd, wanted(client, before), 0});
        ::poll(polled.data(), polled.size(), m_plan.slowPauseMs);
        const qint64 now = clock.elapsed();
        int stillOpen = 0;
        for (size_t i = 0; i < m_clients.size(); ++i) {
            Client &client = m_clients[i];
            if (client.fd >= 0 && polled[i].revents)
                serve(client, polled[i].revents, now);
            // Every kind but the idle one comes back at once.
            if (client.fd < 0 && client.kind != Kind::Idle)
                open(client);
            // Idle clients closed by the server stay closed, so this counts the survivors, and
            // each pass replaces the figure.
            if (client.kind == Kind::Idle && client.fd >= 0 && client.connected)
                ++stillOpen;
        }
        std::lock_guard lock(m_mutex);
        m_figures.idleStillOpen = stillOpen;
    }
    for (Client &client : m_clients)
        if (client.fd >= 0)
            ::close(client.fd);
}
