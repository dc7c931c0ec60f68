/*
 * Starts an agent whose Agent.ini names a serial port, usually a simulated exchange linked at a
 * path in the agent's directory, then checks the log lines, the port's state and the polling
 * timers. The cases cover a port that opens, a missing device that is logged without stopping the
 * agent, a device lost and reopened by the agent, and a device missing at start that is tried
 * again with a growing pause.
 */
#include "sim/ExchangeSimulator.h"
#include "support/AgentFixture.h"
#include "support/LinkSupport.h"
#include "support/WaitFor.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Entries = QStringList;

// Writes an Agent.ini that holds only the [Set] section with its Port entry, using CRLF line ends.
void writePort(AgentFixture &agent, const QString &port)
{
    agent.dir.write("Agent.ini", ("[Set]\r\nPort=" + port + "\r\n").toUtf8());
}

TEST(SerialStartUpTest, PortOfTheExchangeOpens)
{
    ExchangeSimulator simulator;
    ASSERT_TRUE(simulator.isReady());
    AgentFixture agent;
    ASSERT_TRUE(simulator.linkTo(agent.dir.path("exchange")));
    // The E in the port string is what Parity() must report as paEven below.
    const QString port = agent.dir.path("exchange") + ":19200,E,8,1";
    writePort(agent, port);
    AgentServices &engine = agent.start();

    // The exact log order: the serial line comes between the TCP socket and Mail602, and it
    // carries the whole port string.
    EXPECT_EQ(agent.logEntries(),
        (Entries {
            "---- Start Tarvo Agent ----", "-OK- Otevření socketu TCP/IP", "-OK- Otevření sériového portu " + port, "-OK- Inicializace Mail602"}));
    EXPECT_TRUE(engine.commPack().IsOpen());
    EXPECT_EQ(engine.commPack().BaudRate(), TBaudRate::br19200);
    EXPECT_EQ(engine.commPack().Parity(), TParity::paEven);
    EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());

    // The agent reads the reply packet off its port as it arrives.
    sendPacket(engine.commPack(), 7, bytes("00 0E 00"));
    // InCom holds the packet number and then the reply, and the reply begins with the request's 00
    // 0E.
    const auto replyRead = [&]() {
        const auto &in = engine.commPack().InCom;
        return in[0] == 7 && in[1] == 0 && in[2] == 14;
    };
    EXPECT_TRUE(waitFor(replyRead));
    // Zero shows the whole reply was taken off the input queue.
    EXPECT_EQ(engine.commPack().InQueCount(), 0);
    EXPECT_TRUE(engine.commPack().IsOpen());

    // Shut-down closes the port: another can open it.
    agent.stop();
    // This second opening succeeds only if shut-down really released the port, since the port is
    // exclusive.
    TCommPack next;
    next.Set(port);
    EXPECT_NO_THROW(next.Open());
}

TEST(SerialStartUpTest, MissingPortIsLoggedAndTheAgentGoesOn)
{
    const struct {
        const char *what;
        QString device;
    } cases[] = {
        {"no such device", QStringLiteral("/nonexistent/exchange")},
        {"no device by that name here", QStringLiteral("LPT1")},
    };
    // For each case the OK line for the port is replaced by an !Err line, and the polling timer
    // still runs.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AgentFixture agent;
        const QString port = c.device + ":9600,N,8,1";
        writePort(agent, port);
        AgentServices &engine = agent.start();
        EXPECT_EQ(agent.logEntries(),
            (Entries {"---- Start Tarvo Agent ----", "-OK- Otevření socketu TCP/IP",
                "!Err Chyba otevření sériového portu " + port, "-OK- Inicializace Mail602"}));
        EXPECT_FALSE(engine.commPack().IsOpen());
        EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());
    }
}

TEST(SerialStartUpTest, LostDeviceIsReportedCountsAsDownAndIsReopened)
{
    auto simulator = std::make_unique<ExchangeSimulator>();
    AgentFixture agent;
    const QString device = agent.dir.path("exchange");
    ASSERT_TRUE(simulator->linkTo(device));
    // Small Timer values make requests time out and the outage get reported within the test's
    // waits.
    agent.dir.write("Agent.ini", ("[Set]\r\nPort=" + device + ":9600,N,8,1\r\n"
                                  "[Timer]\r\nInterval=10\r\nMaxTick=3\r\nMaxError=2\r\nMaxErrorTick=5\r\nURInterval=20\r\n")
                                     .toUtf8());
    AgentEnvironment env = agent.environment();
    env.retryFirstMs = 20;
    AgentServices &engine = agent.start(env);
    // The device is removed only once timerUR runs.
    ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().timerUR().isRunning(); }));

    // Destroying the simulator makes the device vanish, so the port closes.
    simulator.reset();
    ASSERT_TRUE(waitFor([&]() { return !engine.commPack().IsOpen(); }));
    ASSERT_TRUE(waitFor([&]() { return agent.logEntries().contains("!Err Ústředna není dostupná"); }))
        << "requests time out and the outage is reported as for a silent exchange";
    const QStringList log = agent.logEntries();
    const auto lost = std::find_if(log.begin(), log.end(), [](const QString &line) {
        return line.startsWith("!Err Ztráta sériového portu ");
    });
    ASSERT_NE(lost, log.end());
    EXPECT_TRUE(engine.serialReopener().trying());

    // The device comes back: opened again by itself, asked for the line numbers.
    simulator = std::make_unique<ExchangeSimulator>();
    ASSERT_TRUE(simulator->linkTo(device));
    ASSERT_TRUE(waitFor([&]() { return engine.commPack().IsOpen(); }));
    ASSERT_TRUE(waitFor([&]() { return agent.logEntries().contains("-OK- Obnova komunikace s ústřednou"); }));
    // Two lines, one from start-up and one from the reopening.
    EXPECT_EQ(agent.logEntries().count("-OK- Otevření sériového portu " + device + ":9600,N,8,1"), 2);
    EXPECT_FALSE(engine.serialReopener().trying());
    // A reference to the new simulator's requests, so each poll by waitFor sees the latest list.
    const auto &asked = simulator->requests();
    EXPECT_TRUE(waitFor([&]() {
        return std::any_of(asked.begin(), asked.end(), [](const auto &r) { return r.message == bytes("000E00"); });
    })) << "the line numbers are asked for again";
}

TEST(SerialStartUpTest, PortMissingAtStartIsTriedAgainQuietly)
{
    AgentFixture agent;
    const QString device = agent.dir.path("later");
    writePort(agent, device + ":9600,N,8,1");
    AgentEnvironment env = agent.environment();
    env.retryFirstMs = 10;
    AgentServices &engine = agent.start(env);
    ASSERT_TRUE(engine.serialReopener().trying());
    // With retryFirstMs of 10 the pause goes 10, 20, 40, 80, so 80 is reached after three
    // doublings.
    waitFor([&]() { return engine.serialReopener().nextPauseMs() >= 80; });
    EXPECT_GE(engine.serialReopener().nextPauseMs(), 80) << "the pause doubles";
    // The filter matches every line mentioning the serial port, so only the first failure may be
    // logged.
    EXPECT_EQ(agent.logEntries().filter("sériového portu").size(), 1) << "no line per failed try";

    // Linking the simulator makes the device appear at the path, and the reopener opens it on its
    // next try.
    ExchangeSimulator simulator;
    ASSERT_TRUE(simulator.linkTo(device));
    ASSERT_TRUE(waitFor([&]() { return engine.commPack().IsOpen(); }));
}

}  // namespace
