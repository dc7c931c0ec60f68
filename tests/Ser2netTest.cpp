#include "support/Ser2net.h"
#include "link/PacketFrame.h"
#include "mailfixture/MailboxBuilder.h"
#include "support/LinkSupport.h"
#include "support/NetworkExchange.h"
#include "support/NetworkNamespace.h"
#include "support/WaitFor.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <termios.h>

// The agent's line to the exchange through ser2net, a terminal server from
// Debian, raw and with RFC 2217, in front of the exchange simulator's
// pseudo-terminal; the faults a network line meets, each with the
// accounting file checked for what was lost or doubled.

namespace {

constexpr quint16 kPort = 4001;

#define REQUIRE_NAMESPACE()                                                                                            \
    if (!networkNamespaceProblem().isEmpty())                                                                          \
    GTEST_SKIP() << networkNamespaceProblem().toStdString()

struct ModeCase {
    const char *name;
    Ser2net::Mode mode;
};
// Named as the status names the line's kind.
constexpr ModeCase kModes[] = {{"tcp", Ser2net::Mode::Raw}, {"rfc2217", Ser2net::Mode::Rfc2217}};

TEST(Ser2netTest, TheAgentReadsAndWritesTheExchangeThroughIt)
{
    REQUIRE_NAMESPACE();
    for (const ModeCase &c : kModes) {
        SCOPED_TRACE(c.name);
        NetworkExchange exchange;
        ASSERT_TRUE(exchange.linked);
        exchange.simulator.command(u"lines 21 22");
        exchange.queueAccountingLines(QStringLiteral("call"), 5);
        MailboxBuilder mailboxes;
        mailboxes.user("Recepce", "21");
        mailboxes.group('T', 2, {{1}, {2}});
        mailboxes.user("Sklad", "22");
        mailboxes.group('H', 1, {{3}});
        exchange.agent.mail.script->list = mailboxes.list();
        Ser2net server(exchange.device(), kPort, c.mode);
        ASSERT_TRUE(server.start()) << server.output().toStdString();

        // Odd parity and 19200 baud: the terminal shows whether they reached it.
        const QString port = server.agentPort(QStringLiteral("19200,O,8,1"));
        AgentServices &engine = exchange.start(port, "MSGInterval=30\r\n");
        ASSERT_TRUE(exchange.waitForLog("-OK- Otevření sériového portu " + port));
        ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() == 2; })) << "line numbers";
        EXPECT_EQ(QString::fromLatin1(engine.data().Lines()[1].Number), "22");
        ASSERT_TRUE(waitFor([&]() {
            return exchange.simulator.model().record(17, 0) == bytes(
                                                                   "02000000"
                                                                   "00010000");
        })) << "mailbox counters";
        EXPECT_TRUE(exchange.accountingComplete());
        EXPECT_TRUE(engine.commPack().IsOpen());

        termios mode{};
        ASSERT_TRUE(exchange.simulator.lineMode(mode));
        // Linux keeps no PARENB on a pseudo-terminal (nor a character size
        // but 8): its parity shows in PARODD, and CMSPAR for mark.
        if (c.mode == Ser2net::Mode::Rfc2217) {
            EXPECT_EQ(::cfgetospeed(&mode), speed_t(B19200));
            EXPECT_TRUE(mode.c_cflag & PARODD);
        } else {
            // A raw line carries no settings: the server's own stay.
            EXPECT_EQ(::cfgetospeed(&mode), speed_t(B9600));
            EXPECT_FALSE(mode.c_cflag & PARODD);
        }
        const StatusFigures figures = engine.statusFigures();
        EXPECT_EQ(figures.lineKind, QLatin1String(c.name));
        EXPECT_EQ(figures.lineHost, "127.0.0.1");
        EXPECT_EQ(figures.linePort, kPort);
        EXPECT_EQ(exchange.logged("!Err"), 0) << exchange.agent.logEntries().join('\n').toStdString();

        // The last message, the cleared counters, leaves before the line closes.
        exchange.agent.stop();
        EXPECT_TRUE(waitFor([&]() { return exchange.simulator.model().record(17, 0) == QByteArray(8, '\0'); }));
    }
}

TEST(Ser2netTest, SettingsReachTheTerminalAtOnceOverRfc2217)
{
    REQUIRE_NAMESPACE();
    ExchangeSimulator simulator;
    TempDir dir;
    ASSERT_TRUE(simulator.linkTo(dir.path("exchange")));
    Ser2net server(dir.path("exchange"), kPort, Ser2net::Mode::Rfc2217);
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    TCommPack pack;
    pack.Set(server.agentPort(QStringLiteral("9600,N,8,1")));
    ASSERT_NO_THROW(pack.Open());
    ASSERT_TRUE(waitFor([&]() { return pack.IsOpen(); }));

    // As above: parity shows in PARODD and CMSPAR only; and ser2net sets
    // none by clearing PARENB alone, so none is not seen after odd or mark.
    const struct {
        const char *mode;
        speed_t speed;
        tcflag_t flags;  // of PARODD, CMSPAR, CSTOPB, CRTSCTS
    } cases[] = {
        {"38400,O,8,2", B38400, PARODD | CSTOPB}, {"baud=115200 parity=E data=8 stop=1 octs=on", B115200, CRTSCTS},
        {"1200,M,8,1", B1200, PARODD | CMSPAR | CRTSCTS},  // a mode without flow control keeps it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        pack.Set(server.agentPort(QLatin1String(c.mode)));
        const auto reached = [&]() {
            termios mode{};
            return simulator.lineMode(mode) && ::cfgetospeed(&mode) == c.speed &&
                   (mode.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS)) == c.flags;
        };
        EXPECT_TRUE(waitFor(reached));
    }
}

// Messages whose frames hold 0xFF and 0xEE in every place a frame has:
// the packet number, the length, the data at its start, middle and end,
// and each byte of the CRC.
std::vector<std::pair<quint8, QByteArray>> hardFrames()
{
    std::vector<std::pair<quint8, QByteArray>> frames;
    for (const char special : {'\xFF', '\xEE'}) {
        const auto number = quint8(special);
        frames.push_back({number, QByteArray(3, special)});
        // The length L counts the number, "01 05 00" and the data: its low byte 0xEE or 0xFF.
        for (const int length : {0xEE - 4, 0xFF - 4, 0x1EE - 4, 0x7FF - 4})
            frames.push_back({quint8(length), QByteArray(length, special)});
        frames.push_back({7, QByteArray(1, special) + bytes("01 02 03") + QByteArray(1, special)});
        frames.push_back({8, bytes("01 02") + QByteArray(2, special) + bytes("03 04")});
        frames.push_back({9, QByteArray(64, special) + bytes("EE 23 FF 23 EE EE 23 FF FF")});
        // Byte k of the CRC of the write, or of the reply that reads it
        // back, is special: found by counting until it is.
        for (const char *message : {"01 05 00", "00 05 00"}) {
            for (int k = 0; k < 4; ++k) {
                const auto number = quint8(10 + k);
                for (quint32 n = 0;; ++n) {
                    const QByteArray data = QByteArray::number(n);
                    if (quint8(PacketFrame::PacketCRC(number, bytes(message) + data) >> (8 * k)) == quint8(special)) {
                        frames.push_back({number, data});
                        break;
                    }
                }
            }
        }
    }
    return frames;
}

TEST(Ser2netTest, FramesWithFfAndEeInEveryPlacePassBothWays)
{
    REQUIRE_NAMESPACE();
    for (const ModeCase &c : kModes) {
        SCOPED_TRACE(c.name);
        ExchangeSimulator simulator;
        TempDir dir;
        ASSERT_TRUE(simulator.linkTo(dir.path("exchange")));
        Ser2net server(dir.path("exchange"), kPort, c.mode);
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        TCommPack pack;
        PacketCollector received{pack};
        pack.Set(server.agentPort(QStringLiteral("9600,N,8,1")));
        ASSERT_NO_THROW(pack.Open());
        ASSERT_TRUE(waitFor([&]() { return pack.IsOpen(); }));

        // Each message as the data of record 0 of structure 5: written out
        // (agent to exchange), then read back (exchange to agent).
        for (const auto &[number, data] : hardFrames()) {
            SCOPED_TRACE(hex(data.left(16)).toStdString() + " under number " + std::to_string(number));
            received.packets.clear();
            simulator.clearRequests();
            const QByteArray write = bytes("01 05 00") + data;
            sendPacket(pack, number, write);
            ASSERT_TRUE(waitFor([&]() { return received.has(number); }));
            ASSERT_EQ(simulator.requests().size(), 1u);
            EXPECT_EQ(simulator.requests()[0].number, number);
            EXPECT_EQ(hex(simulator.requests()[0].message), hex(write));
            received.packets.clear();
            sendPacket(pack, number, bytes("00 05 00"));
            ASSERT_TRUE(waitFor([&]() { return received.has(number); }));
            EXPECT_EQ(hex(received.packets.back().message), hex(bytes("00 05 00") + data));
        }
    }
}

// The agent with ser2net in RFC 2217 mode, three accounting lines read
// through it; the fault tests start from here.
class Ser2netFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_NAMESPACE();
        ASSERT_TRUE(exchange.linked);
        exchange.queueAccountingLines(QStringLiteral("before"), 3);
    }

    AgentServices &startBoth(const QByteArray &timers = NetworkExchange::Timers)
    {
        EXPECT_TRUE(server.start()) << server.output().toStdString();
        AgentServices &engine = exchange.start(port, {}, timers);
        EXPECT_TRUE(exchange.waitForLog(opened));
        EXPECT_TRUE(exchange.accountingComplete());
        return engine;
    }

    // The line came back: opened twice in all, and the lines queued
    // meanwhile are in the accounting file, each once.
    void expectReconnectedWithNothingLost(AgentServices &engine)
    {
        EXPECT_TRUE(waitFor([&]() { return exchange.agent.logEntries().count(opened) == 2; }))
            << exchange.agent.logEntries().join('\n').toStdString();
        EXPECT_TRUE(exchange.accountingComplete());
        EXPECT_GE(engine.serialReconnects(), 1);
        EXPECT_EQ(engine.statusFigures().lineReconnects, engine.serialReconnects());
    }

    NetworkExchange exchange;
    Ser2net server{exchange.device(), kPort, Ser2net::Mode::Rfc2217};
    const QString port = server.agentPort(QStringLiteral("9600,N,8,1"));
    const QString opened = "-OK- Otevření sériového portu " + port;
    const QString lost = "!Err Ztráta sériového portu " + port + ": ";
    const QString openFailed = "!Err Chyba otevření sériového portu " + port + ": ";
};

TEST_F(Ser2netFaultTest, RefusedConnectionIsTriedAgainUntilTheServerListens)
{
    AgentServices &engine = exchange.start(port);
    ASSERT_TRUE(exchange.waitForLog(openFailed + "spojení odmítnuto"));
    EXPECT_TRUE(engine.serialReopener().trying());
    EXPECT_FALSE(engine.commPack().IsOpen());
    ASSERT_TRUE(waitFor([&]() { return engine.serialReopener().nextPauseMs() >= 400; })) << "each pause longer";
    EXPECT_EQ(exchange.logged("!Err Chyba otevření sériového portu"), 1) << "one line for the run of failures";

    ASSERT_TRUE(server.start()) << server.output().toStdString();
    ASSERT_TRUE(exchange.waitForLog(opened));
    EXPECT_TRUE(exchange.accountingComplete());
    EXPECT_GE(engine.serialReconnects(), 1);
}

TEST_F(Ser2netFaultTest, ServerStoppedAndStartedAgain)
{
    AgentServices &engine = startBoth();
    server.stop();
    ASSERT_TRUE(exchange.waitForLogStart(lost));
    exchange.queueAccountingLines(QStringLiteral("while-away"), 3);
    ASSERT_TRUE(exchange.waitForLogStart(openFailed)) << "tried again, and why it fails said once";
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    expectReconnectedWithNothingLost(engine);
}

TEST_F(Ser2netFaultTest, DroppedConnectionIsFoundByTheLinesSilence)
{
    AgentServices &engine = startBoth();
    DroppedPort drop(kPort);
    ASSERT_TRUE(drop.active()) << "iptables";
    exchange.queueAccountingLines(QStringLiteral("while-dropped"), 3);
    ASSERT_TRUE(exchange.waitForLog(lost + "na odeslaná data nepřišla odpověď do 1700 ms"));
    drop.lift();
    expectReconnectedWithNothingLost(engine);
}

TEST_F(Ser2netFaultTest, DroppedConnectionIsFoundByTcpWhereTheLineWouldWait)
{
    // A line that may stay silent for days (the exchange is found unreachable
    // only after the most timeouts a setting allows): TCP's own detection
    // finds the dead peer.
    AgentServices &engine = startBoth(QByteArray(NetworkExchange::Timers).replace("MaxError=3", "MaxError=100000"));
    DroppedPort drop(kPort);
    ASSERT_TRUE(drop.active()) << "iptables";
    exchange.queueAccountingLines(QStringLiteral("while-dropped"), 3);
    ASSERT_TRUE(exchange.waitForLogStart(lost));
    EXPECT_EQ(exchange.logged(lost + "na odeslaná data"), 0) << "not the line's silence";
    drop.lift();
    expectReconnectedWithNothingLost(engine);
}

TEST_F(Ser2netFaultTest, FrozenServerIsFoundAndTheLineComesBackWhenItThaws)
{
    AgentServices &engine = startBoth();
    server.freeze();
    exchange.queueAccountingLines(QStringLiteral("while-frozen"), 3);
    ASSERT_TRUE(exchange.waitForLog(lost + "na odeslaná data nepřišla odpověď do 1700 ms"));
    // Connecting works (the system takes the connection for the frozen
    // server), the Telnet negotiation does not.
    ASSERT_TRUE(exchange.waitForLog(openFailed + "server 127.0.0.1:4001 neodpověděl na vyjednání Telnetu do 5 s"));
    server.thaw();
    expectReconnectedWithNothingLost(engine);
}

}  // namespace
