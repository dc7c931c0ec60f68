/*
 * Checks the agent's TCP gateway access rules: allow-list, client cap, listen address, read-only
 * commands and bad settings. Each test starts the agent against a simulated exchange holding one
 * record, with extra settings, and waits for it to go idle. It then connects from distinct
 * loopback addresses through ClientFrom. Results are judged by reply bytes, connections the agent
 * closes, and log lines, found by their prefix.
 */
#include "support/ExchangeAgentFixture.h"
#include "support/LinkSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A client from its own loopback address (127.0.0.2, 127.0.0.3 …), so one
// machine stands in for several hosts.
class ClientFrom {
public:
    // Binding before connecting fixes the source address the agent sees; port 0 lets the system
    // pick the local port.
    explicit ClientFrom(const char *address) { socket.bind(QHostAddress(QString::fromLatin1(address)), 0); }

    bool connectTo(const QHostAddress &host, quint16 port)
    {
        socket.connectToHost(host, port);
        return socket.waitForConnected(TestPatienceMs);
    }
    // Closed by the agent right after the connection was taken.
    bool closedByAgent()
    {
        return waitFor([this]() { return socket.state() == QAbstractSocket::UnconnectedState; });
    }
    // Reads accumulate in received, so a reply split across several reads is joined before it is
    // compared.
    QByteArray ask(const QByteArray &request, qsizetype expected)
    {
        QByteArray received;
        socket.write(request);
        waitFor([&]() {
            received += socket.readAll();
            return received.size() >= expected;
        });
        return received;
    }

    QTcpSocket socket;
};

class AccessControlTest : public ::testing::Test {
protected:
    AgentServices &start(const QByteArray &setKeys)
    {
        EXPECT_TRUE(exchange.linked);
        // Gives the simulator the record that the later "000205" requests read back as
        // "0002050A0B0C".
        exchange.simulator.command(u"record 2 5 0A0B0C");
        // setKeys is appended to the agent's settings. Waiting for loaded lines and an idle link
        // means the first request is answered at once.
        AgentServices &engine = exchange.start("[Timer]\r\nInterval=10\r\nMaxTick=5\r\nURInterval=0\r\n", setKeys);
        EXPECT_TRUE(waitFor(
            [&]() { return engine.data().LineCount() > 0 && engine.pollingCycle().linkState() == LinkState::Idle; }));
        return engine;
    }
    quint16 port() const { return exchange.agent.engine->serverSocket().port(); }
    QStringList linesStartingWith(const QString &start) const
    {
        return exchange.agent.logEntries().filter(QRegularExpression(u'^' + QRegularExpression::escape(start)));
    }

    ExchangeAgentFixture exchange;
};

TEST_F(AccessControlTest, AllowedAddressesAreServedOthersClosedAndLoggedOnceAMinute)
{
    start("AllowedClients=127.0.0.2, 10.0.0.0/8\r\n");
    const QHostAddress agent(QHostAddress::LocalHost);

    ClientFrom allowed("127.0.0.2");
    ASSERT_TRUE(allowed.connectTo(agent, port()));
    EXPECT_EQ(allowed.ask(bytes("000205"), 6), bytes("0002050A0B0C"));

    // Five refusals of the same address in a row must give only one log line.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ClientFrom stranger("127.0.0.3");
        // The system completes the handshake; the agent closes at once.
        ASSERT_TRUE(stranger.connectTo(agent, port()) || stranger.socket.state() == QAbstractSocket::UnconnectedState);
        EXPECT_TRUE(stranger.closedByAgent()) << attempt;
    }
    const QString refusal = QStringLiteral("!Err Spojení TCP/IP z 127.0.0.3 odmítnuto: adresa není povolena");
    EXPECT_EQ(linesStartingWith(refusal).size(), 1) << exchange.agent.logEntries().join(u'\n').toStdString();
    // Refused connections are never counted: only the allowed client is.
    EXPECT_EQ(exchange.agent.engine->serverSocket().clientCount(), 1u);

    // Another address is its own line; the same one again after a minute.
    ClientFrom other("127.0.0.4");
    other.connectTo(agent, port());
    EXPECT_TRUE(other.closedByAgent());
    // Moving the agent's clock a minute on lets the same address be logged again.
    exchange.agent.clock.advance(60'000);
    ClientFrom again("127.0.0.3");
    again.connectTo(agent, port());
    EXPECT_TRUE(again.closedByAgent());
    EXPECT_EQ(linesStartingWith(refusal).size(), 2);
    EXPECT_EQ(linesStartingWith(QStringLiteral("!Err Spojení TCP/IP z 127.0.0.4 odmítnuto")).size(), 1);

    // The allowed client was never disturbed.
    EXPECT_EQ(allowed.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
}

TEST_F(AccessControlTest, ClientsBeyondTheCapAreClosedUntilOneLeaves)
{
    // A cap of two clients; the third address must be turned away and logged with the cap's value.
    start("MaxClients=2\r\n");
    const QHostAddress agent(QHostAddress::LocalHost);
    auto first = std::make_unique<ClientFrom>("127.0.0.2");
    ClientFrom second("127.0.0.3");
    ASSERT_TRUE(first->connectTo(agent, port()));
    ASSERT_TRUE(second.connectTo(agent, port()));
    ASSERT_TRUE(waitFor([&]() { return exchange.agent.engine->serverSocket().clientCount() == 2; }));

    ClientFrom surplus("127.0.0.4");
    surplus.connectTo(agent, port());
    EXPECT_TRUE(surplus.closedByAgent());
    EXPECT_EQ(linesStartingWith(
                  QStringLiteral("!Err Spojení TCP/IP z 127.0.0.4 odmítnuto: připojeno již nejvíce klientů (2)"))
                  .size(),
        1);

    // Destroying the client closes its socket, which frees a place that the later client takes.
    first.reset();
    ASSERT_TRUE(waitFor([&]() { return exchange.agent.engine->serverSocket().clientCount() == 1; }));
    ClientFrom later("127.0.0.4");
    ASSERT_TRUE(later.connectTo(agent, port()));
    EXPECT_EQ(later.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
}

TEST_F(AccessControlTest, AClientThatClosesAndComesBackAtOnceIsNotCountedTwice)
{
    start("MaxClients=3\r\n");
    const QHostAddress agent(QHostAddress::LocalHost);
    ClientFrom first("127.0.0.2");
    ClientFrom second("127.0.0.3");
    ASSERT_TRUE(first.connectTo(agent, port()));
    ASSERT_TRUE(second.connectTo(agent, port()));
    ASSERT_TRUE(waitFor([&]() { return exchange.agent.engine->serverSocket().clientCount() == 2; }));

    // Each new connection comes before the agent has seen the old one close.
    auto third = std::make_unique<ClientFrom>("127.0.0.4");
    // Each round's new client replaces the last, so its connection can arrive before the agent
    // sees the old one close. Three hundred rounds with no refusal line show the cap of three is
    // never reached by counting a leaving client twice.
    for (int attempt = 0; attempt < 300; ++attempt) {
        ASSERT_TRUE(third->connectTo(agent, port())) << attempt;
        ASSERT_EQ(third->ask(bytes("000205"), 6), bytes("0002050A0B0C")) << attempt;
        third = std::make_unique<ClientFrom>("127.0.0.4");
    }
    EXPECT_TRUE(linesStartingWith(QStringLiteral("!Err Spojení TCP/IP")).isEmpty())
        << linesStartingWith(QStringLiteral("!Err")).join(u'\n').toStdString();
}

TEST_F(AccessControlTest, ListenAddressKeepsTheGatewayToThatAddress)
{
    start("ListenAddress=127.0.0.1\r\n");
    EXPECT_EQ(exchange.agent.engine->serverSocket().address(), QHostAddress(QHostAddress::LocalHost));
    ClientFrom elsewhere("127.0.0.2");
    EXPECT_FALSE(elsewhere.connectTo(QHostAddress(QStringLiteral("127.0.0.2")), port()));
    ClientFrom local("127.0.0.1");
    ASSERT_TRUE(local.connectTo(QHostAddress::LocalHost, port()));
    EXPECT_EQ(local.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
}

TEST_F(AccessControlTest, ReadOnlyClientsGetAnErrorReplyForChanges)
{
    start("ClientCommands=ReadOnly\r\n");
    ClientFrom client("127.0.0.2");
    ASSERT_TRUE(client.connectTo(QHostAddress::LocalHost, port()));
    const size_t before = exchange.simulator.requests().size();

    // Write, save the memory, delete: refused by the agent, never sent.
    for (const char *change : {"010205FFFFFF", "03", "060001"}) {
        const QByteArray request = bytes(change);
        // The reply is 0xFF followed by the request's second and third bytes, padded with zero
        // bytes. For example, "03" expects FF 00 00 and "060001" expects FF 00 01.
        const QByteArray expected = QByteArray(1, '\xFF') + request.mid(1, 2).leftJustified(2, '\0');
        EXPECT_EQ(client.ask(request, 3), expected) << change;
    }
    EXPECT_EQ(exchange.simulator.requests().size(), before);
    EXPECT_EQ(linesStartingWith(QStringLiteral("!Err Klient TCP/IP 127.0.0.2:")).size(), 3);

    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
}

TEST_F(AccessControlTest, BadValuesAreNamedAndTheSafeReadingApplies)
{
    // Both values are malformed: each must be named in the log. The listen address falls back to
    // loopback, and the allow-list keeps no entry.
    start("ListenAddress=everywhere\r\nAllowedClients=not-an-address\r\n");
    const QStringList log = exchange.agent.logEntries();
    EXPECT_EQ(log.filter(QStringLiteral("!Err Agent.ini: ListenAddress=everywhere")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("!Err Agent.ini: AllowedClients=not-an-address")).size(), 1);
    // A typing error opens nothing wider than loopback.
    EXPECT_EQ(exchange.agent.engine->serverSocket().address(), QHostAddress(QHostAddress::LocalHost));

    // The allow-list held only a bad entry: nobody gets in.
    ClientFrom client("127.0.0.1");
    client.connectTo(QHostAddress::LocalHost, port());
    EXPECT_TRUE(client.closedByAgent());
}

}  // namespace
