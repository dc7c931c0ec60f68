#include "link/NetworkLine.h"
#include "link/CommPack.h"
#include "support/LinkSupport.h"
#include "support/NetworkExchange.h"
#include "support/NetworkNamespace.h"
#include "support/ScriptedTerminalServer.h"
#include "support/WaitFor.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

// The agent's network line against terminal servers of the test's own,
// for what a real one does rarely: a name that does not resolve, a server
// that never finishes the Telnet negotiation, refuses the COM port control,
// floods Telnet commands or reads nothing.

namespace {

// Used as the first statement of a test body; the test is skipped with the reason when
// networkNamespaceProblem is non-empty.
#define REQUIRE_NAMESPACE()                                                                                            \
    if (!networkNamespaceProblem().isEmpty())                                                                          \
    GTEST_SKIP() << networkNamespaceProblem().toStdString()

using Negotiation = ScriptedTerminalServer::Negotiation;

// Address of the local scripted server with the given serial mode, 9600,N,8,1 by default.
QString rfc2217Port(const ScriptedTerminalServer &server, const char *mode = "9600,N,8,1")
{
    return QStringLiteral("rfc2217://127.0.0.1:%1:%2").arg(server.port()).arg(QLatin1String(mode));
}

TEST(NetworkLineTest, NameThatDoesNotResolveIsSaidOnceAndTriedAgain)
{
    REQUIRE_NAMESPACE();
    NetworkExchange exchange;
    const QString port = QStringLiteral("tcp://no-such-terminal-server.invalid:4001:9600,N,8,1");
    AgentServices &engine = exchange.start(port);
    // The address is logged in full, with the name that failed.
    ASSERT_TRUE(exchange.waitForLog(
        "!Err Chyba otevření sériového portu " + port + ": jméno no-such-terminal-server.invalid nelze přeložit"));
    // The pause before the next attempt reaching 400 ms shows that opening was tried repeatedly.
    ASSERT_TRUE(waitFor([&]() { return engine.serialReopener().nextPauseMs() >= 400; })) << "tried again, and again";
    // Repeated failures do not repeat the message.
    EXPECT_EQ(exchange.logged("!Err Chyba otevření sériového portu"), 1);
    EXPECT_FALSE(engine.commPack().IsOpen());
    // Polling keeps running while the line is closed.
    EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());
}

// A zero port, a space in the host and brackets around a host that is not an IPv6 address are all
// refused when the agent starts. No namespace is needed for this.
TEST(NetworkLineTest, AnAddressThatDoesNotParseIsSaidAtStart)
{
    for (const char *port : {"tcp://ts1.example:0:9600,N,8,1", "rfc2217://ts 1:4001:9600,N,8,1", "tcp://[ts1]:1:9600"}) {
        SCOPED_TRACE(port);
        NetworkExchange exchange;
        AgentServices &engine = exchange.start(QString::fromLatin1(port));
        EXPECT_EQ(exchange.logged("!Err Chyba otevření sériového portu " + QString::fromLatin1(port) +
                                  ": neplatná adresa terminálového serveru (tcp://HOST:PORT, rfc2217://HOST:PORT)"),
            1);
        EXPECT_FALSE(engine.commPack().IsOpen());
    }
}

TEST(NetworkLineTest, ComPortCommandsFollowTheSettings)
{
    REQUIRE_NAMESPACE();
    ExchangeSimulator simulator;
    ScriptedTerminalServer server(simulator.slavePath(), {});
    ASSERT_TRUE(server.listen());
    TCommPack pack;
    pack.Set(rfc2217Port(server, "19200,E,7,2"));
    ASSERT_NO_THROW(pack.Open());
    // Open returns while the Telnet negotiation is still running; the line counts as open only
    // after it.
    EXPECT_TRUE(pack.IsOpening());
    ASSERT_TRUE(waitFor([&]() { return pack.IsOpen(); }));
    const QList<QByteArray> atOpening{
        bytes("01 00 00 4B 00"), bytes("02 07"), bytes("03 03"), bytes("04 02"), bytes("05 01"), bytes("0C 01")};
    // Waits until all six commands have arrived before comparing them in order.
    ASSERT_TRUE(waitFor([&]() { return server.comPortCommands().size() == atOpening.size(); }));
    EXPECT_EQ(server.comPortCommands(), atOpening);

    // Changes on the open line go out at once, each as Set applies it.
    pack.Set(rfc2217Port(server, "baud=115200 parity=O data=8 stop=1.5 xon=on"));
    const QList<QByteArray> changed{
        bytes("01 00 01 C2 00"), bytes("02 08"), bytes("04 03"), bytes("03 02"), bytes("05 02")};
    ASSERT_TRUE(waitFor([&]() { return server.comPortCommands().size() >= atOpening.size() + 5; }));
    EXPECT_EQ(server.comPortCommands().mid(atOpening.size(), 5), changed);
    // Four data bits the option cannot carry: refused like a device does.
    EXPECT_THROW(pack.Set(rfc2217Port(server, "9600,N,4,1")), ECommError);
    EXPECT_EQ(pack.Databits(), TDatabits::da8);
}

// A server that answers Telnet but not the COM port control gets a logged warning, and the line is
// then used as the server has it. A server that stays silent fails the open, is retried and
// carries no data.
TEST(NetworkLineTest, ServersThatNeverFinishTheNegotiation)
{
    REQUIRE_NAMESPACE();
    const struct {
        const char *what;
        Negotiation negotiation;
        const char *logged;  // after "!Err ... PORT: "
        bool works;
    } cases[] = {
        // A Telnet server that keeps its settings: the line works as it is.
        {"answers all but the COM port control", Negotiation::IgnoreComPort,
            "server 127.0.0.1:%1 nedokončil vyjednání RFC 2217 do 5 s, linka se používá s nastavením serveru", true},
        // Frozen, or no Telnet server: a guess could corrupt frames.
        {"says nothing", Negotiation::Silent, "server 127.0.0.1:%1 neodpověděl na vyjednání Telnetu do 5 s", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetworkExchange exchange;
        ASSERT_TRUE(exchange.linked);
        // Three accounting lines are waiting at the simulator, to show whether data passes.
        exchange.queueAccountingLines(QStringLiteral("line"), 3);
        ScriptedTerminalServer server(exchange.simulator.slavePath(), {c.negotiation});
        ASSERT_TRUE(server.listen());
        const QString port = rfc2217Port(server);
        AgentServices &engine = exchange.start(port);
        const QString reason = QString::fromUtf8(c.logged).arg(server.port());
        if (c.works) {
            ASSERT_TRUE(exchange.waitForLog("!Err Sériový port " + port + ": " + reason));
            ASSERT_TRUE(exchange.waitForLog("-OK- Otevření sériového portu " + port));
            EXPECT_TRUE(exchange.accountingComplete());
            continue;
        }
        ASSERT_TRUE(exchange.waitForLog("!Err Chyba otevření sériového portu " + port + ": " + reason));
        // A second connection shows the open was tried again.
        ASSERT_TRUE(waitFor([&]() { return server.connections() >= 2; })) << "tried again";
        EXPECT_FALSE(engine.commPack().IsOpen());
        EXPECT_EQ(exchange.logged("-OK- Otevření sériového portu"), 0);
        EXPECT_EQ(exchange.logged("!Err Chyba otevření sériového portu"), 1);
        // Nothing reached the agent over the failed line.
        EXPECT_TRUE(exchange.handedOut.isEmpty() && exchange.storedLines().isEmpty());
    }
}

// A subnegotiation that never ends makes the line silent. After 1700 ms with no answer the loss is
// logged once and the line is connected anew, repeatedly.
TEST(NetworkLineTest, SubnegotiationThatNeverEndsSilencesTheLineWhichIsConnectedAnew)
{
    REQUIRE_NAMESPACE();
    NetworkExchange exchange;
    ASSERT_TRUE(exchange.linked);
    ScriptedTerminalServer server(exchange.simulator.slavePath(), {Negotiation::EndlessSubnegotiation});
    ASSERT_TRUE(server.listen());
    const QString port = rfc2217Port(server);
    AgentServices &engine = exchange.start(port);
    ASSERT_TRUE(
        exchange.waitForLog("!Err Ztráta sériového portu " + port + ": na odeslaná data nepřišla odpověď do 1700 ms"));
    ASSERT_TRUE(waitFor([&]() { return engine.serialReconnects() >= 2; })) << "connected anew, again and again";
    EXPECT_EQ(exchange.logged("!Err Ztráta sériového portu"), 1) << "until a packet comes";
}

// A refused COM port control is logged once, the line is used with the server's own settings, and
// no settings are sent to it.
TEST(NetworkLineTest, RefusalOfTheComPortControlIsSaidOnce)
{
    REQUIRE_NAMESPACE();
    NetworkExchange exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.queueAccountingLines(QStringLiteral("line"), 3);
    ScriptedTerminalServer server(exchange.simulator.slavePath(), {Negotiation::RefuseComPort});
    ASSERT_TRUE(server.listen());
    const QString port = rfc2217Port(server);
    AgentServices &engine = exchange.start(port);
    const QString refused = QStringLiteral(
        "!Err Sériový port %1: server 127.0.0.1:%2 odmítl řízení linky podle RFC 2217, linka se používá s nastavením "
        "serveru")
                                .arg(port)
                                .arg(server.port());
    ASSERT_TRUE(exchange.waitForLog(refused));
    ASSERT_TRUE(exchange.waitForLog("-OK- Otevření sériového portu " + port));
    EXPECT_TRUE(exchange.accountingComplete());
    EXPECT_TRUE(server.comPortCommands().isEmpty()) << "no settings to a server that refused them";

    // Lost and back: the refusal is not said again.
    server.dropClient();
    ASSERT_TRUE(waitFor([&]() { return server.connections() >= 2 && engine.commPack().IsOpen(); }));
    exchange.queueAccountingLines(QStringLiteral("after"), 3);
    EXPECT_TRUE(exchange.accountingComplete());
    EXPECT_EQ(exchange.agent.logEntries().count(refused), 1);
}

TEST(NetworkLineTest, FloodOfTelnetCommandsNeitherCorruptsNorAmplifies)
{
    REQUIRE_NAMESPACE();
    NetworkExchange exchange;
    ASSERT_TRUE(exchange.linked);
    // The simulator reports three lines, and the agent learning all three shows the data survived
    // the flood.
    exchange.simulator.command(u"lines 21 22 23");
    exchange.queueAccountingLines(QStringLiteral("line"), 10);
    // The second field turns on the flood of Telnet commands.
    ScriptedTerminalServer server(exchange.simulator.slavePath(), {Negotiation::Agree, true});
    ASSERT_TRUE(server.listen());
    AgentServices &engine = exchange.start(rfc2217Port(server));
    ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() == 3; }));
    EXPECT_TRUE(exchange.accountingComplete());
    // The server sent over 10000 flood bytes.
    EXPECT_GT(server.floodBytes(), 10000);
    // The agent's own negotiation and a bounded answer per option, on each
    // connection it made.
    EXPECT_LT(server.commandBytes(), 200 * server.connections());
}

TEST(NetworkLineTest, Ipv6LiteralInBrackets)
{
    REQUIRE_NAMESPACE();
    NetworkExchange exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.queueAccountingLines(QStringLiteral("line"), 2);
    ScriptedTerminalServer server(exchange.simulator.slavePath(), {});
    // The server listens on the IPv6 loopback only, so the bracketed literal must be parsed and
    // used.
    ASSERT_TRUE(server.listen(QStringLiteral("::1")));
    const QString port = QStringLiteral("rfc2217://[::1]:%1:9600,N,8,1").arg(server.port());
    AgentServices &engine = exchange.start(port);
    ASSERT_TRUE(exchange.waitForLog("-OK- Otevření sériového portu " + port));
    EXPECT_TRUE(exchange.accountingComplete());
    // The host is reported without its brackets.
    EXPECT_EQ(engine.statusFigures().lineHost, "::1");
}

TEST(NetworkLineTest, ServerThatReadsNothingGetsFramesRefusedInsteadOfWaiting)
{
    REQUIRE_NAMESPACE();
    ExchangeSimulator simulator;
    // The third field makes the server read nothing from the connection.
    ScriptedTerminalServer server(simulator.slavePath(), {Negotiation::Agree, false, true});
    ASSERT_TRUE(server.listen());
    TCommPack pack;
    pack.Set(QStringLiteral("tcp://127.0.0.1:%1:9600,N,8,1").arg(server.port()));
    ASSERT_NO_THROW(pack.Open());
    ASSERT_TRUE(waitFor([&]() { return pack.IsOpen(); }));

    // The frames pile up in the system and then in the output queue, which
    // refuses them instead of growing or waiting.
    const QByteArray message(200, 'x');
    int accepted = 0;
    int refusedInARow = 0;
    // The loop stops after 100 refusals in a row, or after a million attempts at most.
    for (int k = 0; k < 1000000 && refusedInARow < 100; ++k) {
        const bool refused =
            !pack.WritePacket(1, reinterpret_cast<const quint8 *>(message.constData()), int(message.size()));
        accepted += refused ? 0 : 1;
        refusedInARow = refused ? refusedInARow + 1 : 0;
        // Lets the socket write between frames, so the system buffers fill before the output queue
        // does.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(refusedInARow, 100) << "a full output queue refuses the frame";
    EXPECT_GT(accepted, 0);
}

}  // namespace
