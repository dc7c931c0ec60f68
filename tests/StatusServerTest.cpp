// The HTTP server of the status endpoint and web console, on its own, tried
// as a browser and as an attacker would: routes, refusals, malformed and
// pipelined requests, header and idle time-outs, connection caps and the
// allow-list, and the live event stream.
#include "status/StatusServer.h"
#include "status/EventStream.h"
#include "status/RequestHost.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Passed to the server as its second argument and used again as the number of long lines the
// stalled-stream test appends, so the two stay tied.
constexpr int LogLines = 500;

// A line of the log as the console holds it; what it is about does not
// matter to the server.
ConsoleLogLine consoleLine(const QString &text)
{
    // Only the text varies between lines; the remaining fields are the same fixed values for every
    // line the tests append.
    return {text, QStringLiteral("<COM"), QStringLiteral("info"), {}, {}, -1};
}

// One connection, from any loopback address, sending raw bytes.
class RawClient {
public:
    // Binding to a source address before connecting lets one machine act as many peers, since any
    // 127.x.x.x address reaches loopback; the per-address caps and the allow-list are tried this
    // way.
    RawClient(quint16 port, const char *from = "127.0.0.1")
    {
        socket.bind(QHostAddress(QString::fromLatin1(from)));
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() { return socket.waitForConnected(TestPatienceMs); }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    // Until the server has closed the connection; false when it has not.
    bool closedByServer(int timeoutMs = TestPatienceMs)
    {
        // The comma operator drains what has arrived on each poll before checking the state, so
        // bytes sent just before the close are kept in received.
        return waitFor([&]() { return readSome(), socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    // Until what came holds the text.
    bool receives(const QByteArray &text, int timeoutMs = TestPatienceMs)
    {
        // The check runs on everything gathered so far, so text split across several reads still
        // matches.
        return waitFor([&]() { return readSome(), received.contains(text); }, timeoutMs);
    }
    void readSome() { received += socket.readAll(); }
    // Counts non-overlapping occurrences in all that has been received.
    int count(const QByteArray &text) const { return int(received.count(text)); }

    QTcpSocket socket;
    QByteArray received;
};

// Gives a minimal HTTP/1.1 GET with a Host header; each header in more must end in CRLF, and the
// final blank line ends the header. Without "Connection: close" the server keeps the connection
// open after answering.
QByteArray get(const char *path, const QByteArray &more = {})
{
    return "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

class StatusServerTest : public ::testing::Test {
protected:
    // The snapshot is published before listening, so the first request already sees outages 3 and
    // link state Idle, which the checks below look for.
    void SetUp() override
    {
        ConsoleSnapshot snapshot;
        snapshot.figures.linkState = QStringLiteral("Idle");
        snapshot.figures.outages = 3;
        server.publish(snapshot);
        // Port 0 lets the system pick a free port; the real one is returned, and 0 means listening
        // failed.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }

    // A complete answer to one request on a fresh connection that ends with it.
    QByteArray answer(const QByteArray &request, bool *closed = nullptr)
    {
        // Only suits requests the server ends itself: it waits until the server closes, then reads
        // whatever came last. When the server never closes, the wait runs out and closed is false.
        RawClient client(port);
        EXPECT_TRUE(client.connected());
        client.send(request);
        const bool ended = client.closedByServer();
        if (closed)
            *closed = ended;
        client.readSome();
        return client.received;
    }

    // Server time moves only when a test calls advance, so header, idle, stall and state intervals
    // are passed exactly, not waited for.
    ManualClock clock;
    // Each address the server reports through its refusal callback, in order.
    std::vector<QHostAddress> refused;
    bool admitAll = true;
    // Declared after clock, refused and admitAll, so these exist before the server is constructed
    // and before its callbacks can reach them through this.
    StatusServer server{clock, LogLines,
        [this](const QHostAddress &address) { return admitAll || address == QHostAddress(QHostAddress::LocalHost); },
        [this](const QHostAddress &address) { refused.push_back(address); }};
    // Set in SetUp from the listening port.
    quint16 port = 0;
};

TEST_F(StatusServerTest, RoutesAnswerWithTheirTypesAndRefusalsCloseTheConnection)
{
    const struct {
        const char *name;
        QByteArray request;
        const char *status;
        const char *type;  // nullptr: not checked
        const char *body;  // a piece of it
        bool closes;
    } cases[] = {
        {"the page", get("/", "Connection: close\r\n"), "200", "text/html; charset=utf-8", "<title>Tarvo Agent", true},
        {"its script", get("/console.js", "Connection: close\r\n"), "200", "text/javascript", "EventSource", true},
        {"its style", get("/console.css", "Connection: close\r\n"), "200", "text/css", "#log", true},
        {"the figures", get("/status", "Connection: close\r\n"), "200", "application/json", "\"outages\": 3", true},
        {"the metrics", get("/metrics", "Connection: close\r\n"), "200", "text/plain; version=0.0.4",
            "\ntarvo_agent_outages_total 3\n", true},
        {"the console's data", get("/console.json", "Connection: close\r\n"), "200", "application/json",
            "\"linkState\":\"Idle\"", true},
        {"HTTP/1.0 closes after the answer", "GET /status HTTP/1.0\r\n\r\n", "200", "application/json", "outages",
            true},
        {"an unknown path", get("/admin", "Connection: close\r\n"), "404", nullptr, "Nenalezeno", true},
        {"a method that changes something", "POST /status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc",
            "405", nullptr, "Metoda", true},
        {"a body, by its length", get("/status", "Content-Length: 1000000\r\n"), "413", nullptr, "tělo", true},
        {"a body, chunked", get("/status", "Transfer-Encoding: chunked\r\n"), "413", nullptr, "tělo", true},
        {"HTTP/1.1 without Host", "GET /status HTTP/1.1\r\n\r\n", "400", nullptr, "", true},
    };
    // Each case gets its own connection, so one case's close or refusal cannot spill into the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        const QByteArray reply = answer(c.request, &closed);
        // The status line is HTTP/1.1 even for the HTTP/1.0 request.
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 " + QByteArray(c.status))) << reply.left(200).toStdString();
        if (c.type) {
            EXPECT_TRUE(reply.contains("Content-Type: " + QByteArray(c.type))) << reply.left(400).toStdString();
        }
        EXPECT_TRUE(reply.contains(c.body)) << reply.left(600).toStdString();
        EXPECT_EQ(closed, c.closes);
        // Only successful answers are required to carry the policy and no-store headers.
        if (QByteArray(c.status) == "200") {
            EXPECT_TRUE(reply.contains("Content-Security-Policy: default-src 'none'; script-src 'self';"));
            EXPECT_TRUE(reply.contains("Cache-Control: no-store"));
        }
    }
}

TEST_F(StatusServerTest, MalformedRequestsAreRefusedAndTheServerGoesOn)
{
    // A 64 KiB path must give 414; a 1 MiB header line, or 20000 six-byte lines (120000 bytes),
    // must give 431.
    const QByteArray longPath = "GET /" + QByteArray(64 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray longHeader =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + QByteArray(1024 * 1024, 'x') + "\r\n\r\n";
    const QByteArray manyHeaders =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + QByteArray("X: y\r\n").repeated(20000) + "\r\n";
    // What each gets at once: an answer with its status, or the connection
    // closed without one; a request line that never becomes one is closed
    // when the header's time is up.
    const struct {
        QByteArray request;
        const char *status;  // "": closed without an answer
        // True when the server acts on the bytes alone; false when only the header time-out ends
        // the connection.
        bool atOnce;
    } cases[] = {
        {"GARBAGE\r\n\r\n", "", true},
        {"GET\r\n\r\n", "", true},
        {"GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n", "505", true},
        {QByteArray("\x00\x01\x02\xff\r\n\r\n", 8), "", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNo colon here\r\n\r\n", "400", true},
        {"GET /%zz%00 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404", true},
        {longPath, "414", true},
        {longHeader, "431", true},
        {manyHeaders, "431", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request.left(40).toHex().toStdString());
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        // A non-empty status means an answer is expected.
        if (*c.status) {
            // Waits for the end of the answer's header before checking its status line.
            EXPECT_TRUE(client.receives("\r\n\r\n"));
            EXPECT_TRUE(client.received.startsWith("HTTP/1.1 " + QByteArray(c.status)))
                << client.received.left(100).toStdString();
        } else if (c.atOnce) {
            EXPECT_TRUE(client.closedByServer());
            EXPECT_EQ(client.received, QByteArray());
        } else {
            // The connection must be counted before the clock moves; an advance made earlier could
            // come before the connection's header time had begun.
            ASSERT_TRUE(waitFor([&]() { return server.connectionCount() == 1; }));
            clock.advance(StatusServer::HeaderTimeoutMs);
            EXPECT_TRUE(client.closedByServer());
            EXPECT_EQ(client.received, QByteArray());
        }
        // After every refusal a fresh request still gets 200, showing the server keeps serving.
        EXPECT_TRUE(answer(get("/status", "Connection: close\r\n")).startsWith("HTTP/1.1 200"));
    }
}

TEST(RequestHostTest, OnlyAddressesLocalhostAndTheMachinesOwnNamesPass)
{
    const QStringList own{QStringLiteral("ustredna"), QStringLiteral("ustredna.firma.cz")};
    const struct {
        const char *host;
        bool passes;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"192.168.1.20:80", true},
        {"[::1]:8080", true},
        {"[::1]", true},
        {"localhost:8080", true},
        {"LocalHost", true},
        {"ustredna:8080", true},
        {"USTREDNA.firma.cz", true},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"ustredna.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"::1", false},  // an IPv6 address only in brackets
        {"[127.0.0.1]", false},
        {"localhost:", false},
        {"localhost:80x", false},
        {"localhost:1234567", false},
        {"[::1", false},
        {"", false},
    };
    // The list own stands for the machine's names; a host passes if it is loopback, a private
    // address, or one of those names, each with an optional all-digit port.
    for (const auto &c : cases)
        EXPECT_EQ(isOwnHost(QByteArrayView(c.host), own), c.passes) << c.host;
    // A null view is not the same as the empty string above: the empty string fails, while no Host
    // at all passes.
    EXPECT_TRUE(isOwnHost(QByteArrayView(), own)) << "no Host header: no browser";
}

TEST_F(StatusServerTest, ARequestForAnotherSitesNameIsRefused)
{
    bool closed = false;
    // A foreign name on the console's data gets 421 and the connection closes, with none of the
    // figures in the body.
    const QByteArray refused = answer("GET /console.json HTTP/1.1\r\nHost: evil.example:8080\r\n\r\n", &closed);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 421")) << refused.left(100).toStdString();
    EXPECT_FALSE(refused.contains("outages"));
    EXPECT_TRUE(closed);
    const QByteArray own =
        "GET /console.json HTTP/1.1\r\nHost: " + machineNames().first().toUtf8() + "\r\nConnection: close\r\n\r\n";
    EXPECT_TRUE(answer(own).startsWith("HTTP/1.1 200"));
    // Scrapers name the host by its DNS name; the allow-list alone says who may.
    for (const char *path : {"/metrics", "/status"}) {
        const QByteArray scraped = answer(
            "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: agent.example.net:9180\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(scraped.startsWith("HTTP/1.1 200")) << path;
    }
    // Two Host headers: which one counts is a guess a proxy may make otherwise.
    bool closedAfterTwo = false;
    const QByteArray two =
        answer("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", &closedAfterTwo);
    EXPECT_TRUE(two.startsWith("HTTP/1.1 400")) << two.left(100).toStdString();
    EXPECT_FALSE(two.contains("outages"));
    EXPECT_TRUE(closedAfterTwo);
}

// Event streams stay open: however many a crowd opens, the figures and the
// page find room, and a stream whose browser does not read is let go.
TEST_F(StatusServerTest, EventStreamsLeaveRoomForTheRestAndOnesThatDoNotReadAreClosed)
{
    // Each client sits behind a unique_ptr, so the objects keep their place as the vector grows,
    // and clear() closes every stream at once.
    std::vector<std::unique_ptr<RawClient>> streams;
    const auto openStream = [&](const char *from) {
        streams.push_back(std::make_unique<RawClient>(port, from));
        EXPECT_TRUE(streams.back()->connected());
        streams.back()->send(get("/events"));
    };
    // Four addresses, each filling its per-address share of streams.
    for (const char *from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < StatusServer::MostStreamsPerAddress; ++i)
            openStream(from);
    // Every stream must have received its opening state event before the extra ones arrive, so the
    // server has counted all of them.
    for (const auto &stream : streams)
        ASSERT_TRUE(stream->receives("event: state"));
    const QByteArray busy = "HTTP/1.1 503";
    // One more from an address whose share is full gets 503 and a close.
    RawClient sameAddress(port, "127.0.0.2");
    ASSERT_TRUE(sameAddress.connected());
    sameAddress.send(get("/events"));
    EXPECT_TRUE(sameAddress.closedByServer());
    EXPECT_TRUE(sameAddress.received.startsWith(busy)) << sameAddress.received.left(100).toStdString();
    // A new address, still under its own share, is refused too, because the streams' share of the
    // server is used up.
    RawClient beyondTheShare(port, "127.0.0.6");
    ASSERT_TRUE(beyondTheShare.connected());
    beyondTheShare.send(get("/events"));
    EXPECT_TRUE(beyondTheShare.closedByServer());
    EXPECT_TRUE(beyondTheShare.received.startsWith(busy)) << beyondTheShare.received.left(100).toStdString();
    // With streams full, the figures and the page are still served: streams cannot take every
    // connection.
    EXPECT_TRUE(answer(get("/metrics", "Connection: close\r\n")).startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(answer(get("/", "Connection: close\r\n")).startsWith("HTTP/1.1 200"));
    streams.clear();
    // The server must have dropped all stream connections before the stall test counts from zero.
    ASSERT_TRUE(waitFor([&]() { return server.connectionCount() == 0; }));

    // A browser that never reads, with a small window: what the stream sends
    // waits in the agent's socket, and after its time the stream goes.
    const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 2048;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    const QByteArray request = get("/events");
    // Once the request is sent, this socket is never read again.
    ASSERT_EQ(::send(stalled, request.constData(), size_t(request.size()), 0), request.size());
    ASSERT_TRUE(waitFor([&]() { return server.connectionCount() == 1; }));
    // 500 lines of about 917 bytes, roughly 450 KB, is far more than the small window and socket
    // buffers hold, so output for the stalled stream is left waiting in the agent.
    for (int n = 0; n < LogLines; ++n)
        server.appendLogLine(consoleLine(QStringLiteral("12:00:00.0  <COM ") + QString(900, u'x')));
    // A marker after the bulk: seeing it on the reader means the server has sent everything to
    // that stream.
    server.appendLogLine(consoleLine(QStringLiteral("12:00:00.0  <COM konec zásoby")));
    // Opened after the lines were appended, so the reader gets them as its stream's opening
    // content, yet it keeps up because it reads.
    RawClient reader(port);
    ASSERT_TRUE(reader.connected());
    reader.send(get("/events"));
    // All of it taken: what the reader has is not waiting in the socket.
    ASSERT_TRUE(reader.receives("<COM konec zásoby"));
    ASSERT_TRUE(waitFor([&]() { return server.connectionCount() == 2; }));
    // Only the stream that does not read has data waiting, so passing StalledStreamMs closes it
    // and leaves the reader.
    clock.advance(StatusServer::StalledStreamMs);
    EXPECT_TRUE(waitFor([&]() { return server.connectionCount() == 1; })) << "the stream that does not read goes";
    // A line appended after the stall still reaches the reader, showing its stream was untouched.
    server.appendLogLine(consoleLine(QStringLiteral("12:00:01.0  <COM ten, který čte, zůstává")));
    EXPECT_TRUE(reader.receives("ten, který čte, zůstává"));
    ::close(stalled);
}

TEST_F(StatusServerTest, PipelinedRequestsAreAnsweredInTurn)
{
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    // 50 requests that keep the connection open, then one that closes it, all in a single write.
    client.send(get("/status").repeated(50) + get("/metrics", "Connection: close\r\n"));
    ASSERT_TRUE(client.closedByServer());
    // 51 answers: the 50 figures plus the metrics.
    EXPECT_EQ(client.count("HTTP/1.1 200"), 51);
    EXPECT_EQ(client.count("\"outages\": 3"), 50);
    // The metrics body ending the data shows the last request was answered last.
    EXPECT_TRUE(client.received.endsWith("tarvo_agent_mail_health_available 0\n"));
}

TEST_F(StatusServerTest, AHeaderThatDoesNotEndInTimeClosesTheConnection)
{
    const struct {
        const char *name;
        QByteArray first;    // sent at once
        QByteArray trickle;  // sent a piece at a time while the clock runs
    } cases[] = {
        {"idle from the start", {}, {}},
        {"a header begun and left", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n", {}},
        {"a header sent a byte at a time", "GET /status HTTP/1.1\r\n", "X-Slow: 1234567890\r\n"},
        {"idle after an answer", get("/status"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        client.send(c.first);
        ASSERT_TRUE(waitFor([&]() { return server.connectionCount() == 1; }));
        // Only "idle after an answer" sends a complete request; its answer is awaited so the idle
        // time counts from after it.
        if (c.first.endsWith("\r\n\r\n")) {
            ASSERT_TRUE(client.receives("\"outages\": 3"));
        }
        // The header's time counts from its first byte, not from the last:
        // a byte now and then does not keep a connection.
        const qint64 step = StatusServer::HeaderTimeoutMs / std::max<qsizetype>(c.trickle.size(), 1);
        for (const char byte : c.trickle) {
            client.send(QByteArray(1, byte));
            client.socket.flush();
            // The server runs on this thread's event loop, so the loop must turn for the byte to
            // be written and read before the state is checked.
            for (int turn = 0; turn < 3; ++turn)
                QCoreApplication::processEvents();  // the server takes the byte
            EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState) << "within the header's time";
            clock.advance(step);
        }
        // Without a trickle the full header time passes now; with one, the trickle's steps have
        // already used that time counted from the first byte, so one more millisecond must end it.
        clock.advance(c.trickle.isEmpty() ? StatusServer::HeaderTimeoutMs : 1);
        EXPECT_TRUE(client.closedByServer());
        EXPECT_TRUE(waitFor([&]() { return server.connectionCount() == 0; }));
    }
}

TEST_F(StatusServerTest, ConnectionsAreCappedPerAddressAndInAll)
{
    // One address gets its share and no more.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < StatusServer::MostConnectionsPerAddress; ++i) {
        held.push_back(std::make_unique<RawClient>(port, "127.0.0.2"));
        ASSERT_TRUE(held.back()->connected());
    }
    // All held connections must be accepted before the extra one is tried.
    ASSERT_TRUE(waitFor([&]() { return server.connectionCount() == StatusServer::MostConnectionsPerAddress; }));
    RawClient oneMore(port, "127.0.0.2");
    ASSERT_TRUE(oneMore.connected());
    oneMore.send(get("/status"));
    EXPECT_TRUE(oneMore.closedByServer());
    // The extra connection from the full address is closed with nothing sent.
    EXPECT_EQ(oneMore.received, QByteArray());
    EXPECT_TRUE(answer(get("/status", "Connection: close\r\n")).startsWith("HTTP/1.1 200")) << "others are served";

    // Filled from other addresses, the server takes no more at all until one goes.
    for (const char *from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < StatusServer::MostConnectionsPerAddress; ++i) {
            held.push_back(std::make_unique<RawClient>(port, from));
            ASSERT_TRUE(held.back()->connected());
        }
    // The total cap is reached; held connections beyond it are not accepted.
    ASSERT_TRUE(waitFor([&]() { return server.connectionCount() == StatusServer::MostConnections; }));
    RawClient waiting(port, "127.0.0.6");
    // The kernel completes the handshake from the listen backlog even though the server has not
    // accepted it.
    ASSERT_TRUE(waiting.connected()) << "it waits in the listening socket's queue";
    waiting.send(get("/status", "Connection: close\r\n"));
    // A 300 ms pause: the condition never holds, so waitFor just runs out its time.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(server.connectionCount(), StatusServer::MostConnections);
    EXPECT_EQ(waiting.received, QByteArray());
    // Closing one held connection frees a place, so the waiting one is accepted and answered.
    held.front().reset();
    EXPECT_TRUE(waiting.receives("\"outages\": 3"));
    // At most the cap, since other queued connections may be accepted along with the waiting one.
    EXPECT_LE(server.connectionCount(), StatusServer::MostConnections);
}

TEST_F(StatusServerTest, AnAddressTheAllowListRefusesIsClosedAndReported)
{
    admitAll = false;
    RawClient stranger(port, "127.0.0.9");
    ASSERT_TRUE(stranger.connected());
    stranger.send(get("/status"));
    EXPECT_TRUE(stranger.closedByServer());
    EXPECT_EQ(stranger.received, QByteArray());
    // The refused address is reported exactly once.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front(), QHostAddress("127.0.0.9"));
    EXPECT_TRUE(answer(get("/status", "Connection: close\r\n")).startsWith("HTTP/1.1 200"));
}

TEST_F(StatusServerTest, TheEventStreamCarriesTheStateAndEachNewLine)
{
    // Three lines appended before the browser connects; its stream must open with them.
    for (int n = 1; n <= 3; ++n)
        server.appendLogLine(consoleLine(QStringLiteral("12:00:00.0  -OK- řádek %1").arg(n)));
    RawClient browser(port);
    ASSERT_TRUE(browser.connected());
    browser.send(get("/events"));
    // Waits for the end of the third line's event: its JSON data closes with the text, then a
    // blank line.
    ASSERT_TRUE(browser.receives("řádek 3\"}\n\n"));
    EXPECT_TRUE(browser.received.contains("Content-Type: text/event-stream"));
    EXPECT_TRUE(browser.received.contains("event: state\ndata: {"));
    // Exactly three: each earlier line is sent once and not repeated.
    EXPECT_EQ(browser.count("řádek"), 3);

    server.appendLogLine(consoleLine(QStringLiteral("12:00:01.0  !Err nový řádek")));
    ASSERT_TRUE(browser.receives("nový řádek"));
    ConsoleSnapshot changed;
    changed.figures.outages = 4;
    server.publish(changed);
    // A changed snapshot goes out once a second has passed since the last.
    clock.advance(EventStream::StateIntervalMs);
    ASSERT_TRUE(browser.receives("\"outages\":4"));

    // A browser that comes back asks for what it lacks.
    const qsizetype idAt = browser.received.lastIndexOf("id: ");
    const QByteArray lastId = browser.received.mid(idAt + 4, browser.received.indexOf('\n', idAt) - idAt - 4);
    RawClient again(port);
    ASSERT_TRUE(again.connected());
    // Appended before the reconnect, so it falls after the last id the browser saw.
    server.appendLogLine(consoleLine(QStringLiteral("12:00:02.0  <COM po návratu")));
    again.send(get("/events", "Last-Event-ID: " + lastId + "\r\n"));
    ASSERT_TRUE(again.receives("po návratu"));
    // No line at or before that id is sent again, including "nový řádek", which also holds the
    // word counted.
    EXPECT_EQ(again.count("řádek"), 0);
    // The first browser's stream is still open beside the new one.
    EXPECT_EQ(server.connectionCount(), 2);
}

}  // namespace
