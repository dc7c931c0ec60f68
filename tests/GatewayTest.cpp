/*
 * Tests of the agent's TCP gateway. Clients connect to the engine's server socket and send
 * exchange requests, and the tests check four things: which requests reach the simulated exchange,
 * which are answered from the reply cache, the accounting store or the stored line status, and
 * which log lines each path writes. Every test starts the agent through the fixture, with
 * simulator record 2 index 5 preset, and talks through TestClient or a raw socket. The fixture
 * clock is advanced by hand to age cache entries. The later tests push the server with
 * half-closed, non-reading, overlong and many misbehaving clients and check that it keeps serving.
 */
#include "gateway/ReplyCache.h"
#include "support/ExchangeAgentFixture.h"
#include "support/LinkSupport.h"
#include "support/QtPrinters.h"
#include "support/TestClient.h"
#include "support/WaitFor.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class GatewayTest : public ::testing::Test {
protected:
    // Fast ticks, and no accounting poll unless a test asks for it.
    AgentServices &start(const QByteArray &setKeys = {})
    {
        EXPECT_TRUE(exchange.linked);
        // Every read of "000205" in these tests expects this preset: the three request bytes
        // echoed, then 0A0B0C.
        exchange.simulator.command(u"record 2 5 0A0B0C");
        // Com_In=1 is what makes the "<COM" lines appear, which several tests check.
        AgentServices &engine = exchange.start("[Timer]\r\nInterval=10\r\nMaxTick=5\r\nURInterval=0\r\n[Log]\r\nCom_In=1\r\n",
                                      setKeys);
        // The line numbers are read before the test begins.
        EXPECT_TRUE(waitFor([&]() { return engine.data().LineCount() > 0 && engine.pollingCycle().linkState() == LinkState::Idle; }));
        // Waiting for Idle keeps a test's first request from queuing behind the startup reads of
        // the line numbers.
        return engine;
    }
    TestClient &connect(TestClient &client)
    {
        EXPECT_TRUE(client.connectTo(exchange.agent.engine->serverSocket().port()));
        return client;
    }
    // Counts every request the simulator has received. Tests compare it before and after a request
    // to tell an exchange round trip from an answer given locally.
    size_t heard() const { return exchange.simulator.requests().size(); }

    ExchangeAgentFixture exchange;
};

TEST_F(GatewayTest, ReadIsPassedThroughAndThenAnsweredFromTheCacheForItsLifetime)
{
    AgentServices &engine = start();
    TestClient client;
    connect(client);

    const size_t before = heard();
    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
    EXPECT_EQ(heard(), before + 1);
    EXPECT_EQ(exchange.simulator.requests().back().message, bytes("000205"));
    const QStringList log = exchange.agent.logEntries();
    // The newest entry is the exchange read, and the one before it is the incoming client request.
    EXPECT_TRUE(log.last().startsWith("<COM Ars[5]")) << log.last().toStdString();
    EXPECT_TRUE(log.at(log.size() - 2).startsWith("<IP:127.0.0.1:"));
    EXPECT_TRUE(log.at(log.size() - 2).endsWith(" Čtení Ars[5]"));

    // Within the structure's 60 s the agent answers by itself.
    exchange.agent.clock.advance(59999);
    // 59999 ms is one below the 60 s lifetime, so the cached slot still answers and the count
    // stays at before + 1.
    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
    EXPECT_EQ(heard(), before + 1);
    EXPECT_EQ(exchange.agent.logEntries().last(), "<CCH Čtení Ars[5]");

    // Then it asks the exchange again and replaces the slot in place.
    const int filledSlots = engine.replyCache()->filled();
    // The record changes to 0D, so the shorter 4-byte answer proves the next reply is fresh and
    // not cached.
    exchange.simulator.command(u"record 2 5 0D");
    // The clock reaches exactly 60000 ms, which the test expects to expire the slot.
    exchange.agent.clock.advance(1);
    EXPECT_EQ(client.ask(bytes("000205"), 4), bytes("0002050D"));
    EXPECT_EQ(heard(), before + 2);
    // An unchanged filled count shows the expired slot was overwritten rather than a second one
    // taken.
    EXPECT_EQ(engine.replyCache()->filled(), filledSlots);
}

TEST_F(GatewayTest, IdleLinkSendsAClientRequestAtOnceNotAtTheNextTick)
{
    AgentServices &engine = start();
    // With ticks stopped, an answer can only arrive if the request is sent as soon as it comes in.
    engine.pollingCycle().toggleTick();  // no tick runs from here on
    TestClient client;
    connect(client);
    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
}

TEST_F(GatewayTest, LogLinesTowardsTheClientFollowTheirCategories)
{
    start("SendUct=1\r\n");
    TestClient client;
    connect(client);
    // Returns only the lines one request adds, by slicing the log from its size before the
    // request.
    const auto linesFor = [&](const QByteArray &request) {
        // The lines are written by the handler that answers: once the answer
        // is here, they are too.
        const qsizetype before = exchange.agent.logEntries().size();
        client.ask(request, 1);
        return exchange.agent.logEntries().mid(before);
    };

    AgentServices &engine = *exchange.agent.engine;
    engine.settings().logFlags.TCP_IP_Out = true;
    // With TCP_IP_Out on, the first request logs three lines: client in, exchange read, client
    // out.
    QStringList lines = linesFor(bytes("000205"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("<IP:127.0.0.1:"));
    EXPECT_EQ(lines[1], "<COM Ars[5]");
    EXPECT_TRUE(lines[2].startsWith(">IP:127.0.0.1:"));
    EXPECT_TRUE(lines[2].endsWith(" Ars[5]"));
    // section(' ', 0, 0).mid(1) drops the leading '<' or '>' and compares the rest of the first
    // token.
    EXPECT_EQ(lines[0].section(' ', 0, 0).mid(1), lines[2].section(' ', 0, 0).mid(1)) << "same address and handle";

    // With the incoming categories off, the cached answer leaves only the outgoing line, which
    // names the cache read.
    engine.settings().logFlags.Com_In = false;
    engine.settings().logFlags.TCP_IP_In = false;
    lines = linesFor(bytes("000205"));  // from the cache now
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(">IP:127.0.0.1:"));
    EXPECT_TRUE(lines[0].endsWith(" Čtení Ars[5]"));

    engine.settings().logFlags.TCP_IP_Out = false;
    // With all three categories off, even a served request logs nothing.
    EXPECT_TRUE(linesFor(bytes("000205")).isEmpty());
}

TEST_F(GatewayTest, WritesAreNeverCached)
{
    start();
    TestClient client;
    connect(client);
    const size_t before = heard();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(client.ask(bytes("01020700"), 3), bytes("000207"));
    EXPECT_EQ(heard(), before + 2);
}

TEST_F(GatewayTest, AnAcceptedWriteIsReadBackAtOnceNotFromTheCache)
{
    start();
    TestClient client;
    connect(client);
    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
    // This write stores 0D0E in the record whose old value 0A0B0C was cached just above.
    EXPECT_EQ(client.ask(bytes("0102050D0E"), 3), bytes("000205"));
    const size_t before = heard();
    // The new 0D0E comes back, and the exchange is asked once, so the accepted write made the
    // cached slot unusable.
    EXPECT_EQ(client.ask(bytes("000205"), 5), bytes("0002050D0E"));
    EXPECT_EQ(heard(), before + 1);
}

TEST_F(GatewayTest, HalfClosedClientGetsTheAnswersGivenAtOnce)
{
    AgentServices &engine = start("SendUct=1\r\n");
    engine.settings().logFlags.TCP_IP_Out = true;
    // One accounting line is stored so the "04" path has something to send.
    engine.accounting().HandleAccountingReply(QByteArray(1, '\0') + "line 0");
    TestClient reader;
    EXPECT_EQ(connect(reader).ask(bytes("000205"), 6), bytes("0002050A0B0C"));  // now cached
    // "001600" is the line-status request, and asking for it starts the poll whose stored result
    // the third case expects.
    reader.ask(bytes("001600"), 3);                                                // starts the poll
    ASSERT_TRUE(waitFor([&]() { return engine.data().LineStatusLength() > 0; }));

    const struct {
        const char *path;
        QByteArray request;
        QByteArray answer;
    } cases[] = {
        {"accounting", bytes("04"), QByteArray(1, '\0') + "line 0" + QByteArray(1, '\0')},
        {"cache", bytes("000205"), bytes("0002050A0B0C")},
        {"line status", bytes("001600"), engine.data().LineStatus()},
    };
    // Twenty rounds of each of the three paths, to catch answers lost to the half-close.
    for (int round = 0; round < 20; ++round) {
        for (const auto &c : cases) {
            const qsizetype logged = exchange.agent.logEntries().size();
            TestClient client;
            connect(client);
            client.socket.write(c.request);
            ASSERT_TRUE(client.socket.waitForBytesWritten(TestPatienceMs));
            ::shutdown(static_cast<int>(client.socket.socketDescriptor()), SHUT_WR);
            // The reads inside the loop collect data until the server closes. The result is not
            // asserted, and the read after it drains anything that arrived after the last check.
            waitFor([&]() {
                client.received += client.socket.readAll();
                return client.socket.state() == QAbstractSocket::UnconnectedState;
            });
            client.received += client.socket.readAll();
            EXPECT_EQ(client.received, c.answer) << c.path << " round " << round;
            // Exactly one outgoing log line per connection shows the answer was sent once, not
            // dropped or repeated.
            EXPECT_TRUE(exchange.agent.logEntries().mid(logged).filter(">IP:").size() == 1) << c.path;
        }
    }
}

TEST_F(GatewayTest, ClientThatNeverReadsIsClosedWithALogLine)
{
    AgentServices &engine = start("SendUct=1\r\n");
    engine.settings().logFlags.TCP_IP_In = true;
    engine.settings().logFlags.TCP_IP_Out = true;
    // A 2000-byte accounting line makes each answer large enough to fill the small receive window
    // quickly.
    engine.accounting().HandleAccountingReply(QByteArray(1, '\0') + QByteArray(2000, 'x'));

    // A raw socket with a small window that never reads a byte.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(engine.serverSocket().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == 1; }));

    // The log keeps 500 lines: each request starts from an empty one.
    QString closedLine;
    bool sawWaiting = false;
    // Each "05" asks for the same 2000-byte line again, and the unread answers pile up in the
    // agent. At most 2000 sends are made, stopping as soon as the closing error appears.
    for (int sent = 0; sent < 2000 && closedLine.isEmpty(); ++sent) {
        // Clearing before each send keeps every line of the current request within the log's
        // 500-line limit.
        engine.log().Clear();
        ASSERT_EQ(::write(fd, "\x05", 1), 1);  // the same long line again
        ASSERT_TRUE(waitFor([&]() { return !exchange.agent.logEntries().isEmpty(); }));
        const QStringList lines = exchange.agent.logEntries();
        // The regex matches an outgoing line whose text is a run of x followed by the "čeká v
        // agentovi" marker.
        sawWaiting = sawWaiting || !lines.filter(QRegularExpression(" x+ \\(čeká v agentovi\\)$")).isEmpty();
        closedLine = lines.filter("!Err Klient TCP/IP 127.0.0.1:").value(0);
    }
    ::close(fd);
    ASSERT_FALSE(closedLine.isEmpty());
    EXPECT_TRUE(closedLine.endsWith(" bajtů čeká), spojení ukončeno")) << closedLine.toStdString();
    EXPECT_TRUE(sawWaiting) << "answers still waiting in the agent are logged as such";
    EXPECT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == 0; }));

    TestClient next;
    // A new client is served afterwards, so closing the stuck client left the server working.
    EXPECT_EQ(connect(next).ask(bytes("000205"), 6), bytes("0002050A0B0C"));
}

TEST_F(GatewayTest, LineStatusComesFromTheExchangeUntilThePollHasStoredOne)
{
    AgentServices &engine = start();
    TestClient client;
    connect(client);

    EXPECT_EQ(engine.data().LineStatusLength(), 0);
    // Before the poll has stored a status, the request goes to the exchange, and the reply begins
    // with the echoed request bytes.
    const QByteArray first = client.ask(bytes("001600"), 3);
    EXPECT_TRUE(first.startsWith(bytes("001600")));
    EXPECT_TRUE(engine.pollingCycle().timerAN().isEnabled()) << "clients asking switch the poll on";

    ASSERT_TRUE(waitFor([&]() { return engine.data().LineStatusLength() > 0; }));
    const size_t before = heard();
    // Stopping the poll keeps its own requests out of the heard() count checked below.
    engine.pollingCycle().stopLineStatusPoll();  // keep the exchange quiet for the count below
    exchange.agent.clock.advance(60000);             // no cache slot could still answer
    // The answer matches the stored status with no exchange request, and the log marks it "<CCH
    // Stav linek".
    EXPECT_EQ(client.ask(bytes("001600"), first.size()), engine.data().LineStatus());
    EXPECT_EQ(heard(), before);
    EXPECT_TRUE(exchange.agent.logEntries().contains("<CCH Stav linek"));
    EXPECT_TRUE(engine.pollingCycle().timerAN().isEnabled());
}

TEST_F(GatewayTest, AccountingLinesForEachClientFromItsOwnPosition)
{
    // Accounting lines are also kept in DATA.NEW inside the fixture's directory.
    AgentServices &engine = start("SendUct=1\r\nUctFile=" + exchange.agent.dir.path("DATA.NEW").toUtf8() + "\r\n");
    for (const char *line : {"line 0", "line 1", "line 2"})
        engine.accounting().HandleAccountingReply(QByteArray(1, '\0') + line);

    TestClient a;
    TestClient b;
    connect(a);
    connect(b);
    const auto answer = [](const char *line) { return QByteArray(1, '\0') + line + QByteArray(1, '\0'); };
    // For a client that has been given nothing yet, "05" gives the oldest line.
    EXPECT_EQ(a.ask(bytes("05"), 8), answer("line 0")) << "RepUCT first gives the oldest line";
    EXPECT_EQ(a.ask(bytes("04"), 8), answer("line 1"));
    EXPECT_EQ(b.ask(bytes("04"), 8), answer("line 0"));
    EXPECT_EQ(a.ask(bytes("05"), 8), answer("line 1"));
    EXPECT_EQ(a.ask(bytes("04"), 8), answer("line 2"));
    // With no line left, the answer is the single byte 00.
    EXPECT_EQ(a.ask(bytes("04"), 1), bytes("00"));

    // A client idle while more than 201 lines came goes on with the oldest still held.
    for (int number = 3; number < 300; ++number)
        engine.accounting().HandleAccountingReply(QByteArray(1, '\0') + "line " + QByteArray::number(number));
    EXPECT_EQ(b.ask(bytes("04"), 9), answer("line 99"));

    const size_t before = heard();
    engine.settings().SendUct = false;
    // With SendUct off, "04" gets the single byte 00.
    EXPECT_EQ(b.ask(bytes("04"), 1), bytes("00"));
    engine.settings().SendUct = true;
    engine.settings().ReadUct = false;
    // With ReadUct off, "05" gets the single byte 00 in the same way.
    EXPECT_EQ(b.ask(bytes("05"), 1), bytes("00"));
    EXPECT_EQ(heard(), before) << "accounting requests never reach the exchange";
}

TEST_F(GatewayTest, ClientGoneBeforeItsReplyCostsNothing)
{
    AgentServices &engine = start();
    // The simulator is told to answer late, so the client can disconnect while its reply is still
    // outstanding.
    exchange.simulator.command(u"late 60");
    {
        TestClient client;
        connect(client);
        client.socket.write(bytes("000205"));
        // The client is destroyed at the end of this block, only once the link waits on its reply.
        ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().linkState() == LinkState::AwaitingClientReply; }));
    }
    ASSERT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == 0; }));
    const qsizetype logged = exchange.agent.logEntries().size();
    // The line-number reply fills the first slot, the client's reply the second.
    ASSERT_TRUE(waitFor([&]() { return engine.replyCache()->filled() == 2; }));
    EXPECT_EQ(engine.pollingCycle().linkState(), LinkState::Idle);
    // The late reply is still stored in the cache, but writes no log line once its client is gone.
    EXPECT_EQ(exchange.agent.logEntries().size(), logged) << "a reply nobody waits for is not logged";
}

TEST_F(GatewayTest, OverlongRequestIsRefusedWhole)
{
    AgentServices &engine = start();
    TestClient client;
    connect(client);
    const size_t before = heard();
    // 1 + 256 = 257 bytes, one more than a request may hold.
    client.socket.write(QByteArray(1, '\1') + QByteArray(256, '\7'));
    ASSERT_TRUE(waitFor([&]() { return exchange.agent.logEntries().last().startsWith("!Err"); }));
    EXPECT_EQ(exchange.agent.logEntries().last(), "!Err Příliš dlouhý požadavek TCP/IP (257 bajtů), nebyl odeslán");
    // The request is refused whole: nothing is queued and nothing is sent to the exchange.
    EXPECT_EQ(engine.pollingCycle().requestQueue().size(), 0);
    EXPECT_EQ(heard(), before);

    // 256 bytes, the most a request holds, go to the exchange.
    client.socket.write(QByteArray("\x01\x00\x00", 3) + QByteArray(253, '\7'));
    ASSERT_TRUE(waitFor([&]() { return heard() > before; }));
    ASSERT_TRUE(waitFor([&]() { return client.socket.bytesAvailable() > 0; }));
    // The exchange's reply to the long write is drained so the next ask reads only its own answer.
    client.socket.readAll();

    // The connection still serves the next request.
    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
}

TEST_F(GatewayTest, CrowdOfBadClientsDoesNotStarveAGoodOne)
{
    AgentServices &engine = start();
    std::vector<std::unique_ptr<TestClient>> crowd;
    for (int i = 0; i < 300; ++i) {
        auto client = std::make_unique<TestClient>();
        client->socket.connectToHost(QHostAddress::LocalHost, engine.serverSocket().port());
        crowd.push_back(std::move(client));
    }
    // All 300 connections must be accepted before any of them misbehaves.
    ASSERT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == crowd.size(); }));
    for (int i = 0; i < 300; ++i) {
        TestClient *client = crowd[static_cast<size_t>(i)].get();
        // Garbage, half requests, overlong requests and plain reads.
        const int kind = i % 4;
        client->socket.write(kind == 0   ? QByteArray::number(i * 7919).repeated(3)
                             : kind == 1 ? bytes("00")
                             : kind == 2 ? QByteArray(600, char(i))
                                         : bytes("000205"));
        // Every third client aborts right after writing, even if its bytes were not yet sent.
        if (i % 3 == 0)
            client->socket.abort();  // gone mid-request
    }
    TestClient good;
    connect(good);
    EXPECT_EQ(good.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
    // Destroying the crowd closes its sockets, and the count must fall back to the good client
    // alone.
    crowd.clear();
    EXPECT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == 1; }));
}

}  // namespace
