#include "sim/ExchangeSimulator.h"
#include "support/AgentFixture.h"
#include "support/LinkSupport.h"
#include "support/WaitFor.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Entries = QStringList;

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
    const QString port = agent.dir.path("exchange") + ":19200,E,8,1";
    writePort(agent, port);
    AgentServices &engine = agent.start();

    EXPECT_EQ(agent.logEntries(),
        (Entries {
            "---- Start Tarvo Agent ----", "-OK- Otevření socketu TCP/IP", "-OK- Otevření sériového portu " + port, "-OK- Inicializace Mail602"}));
    EXPECT_TRUE(engine.commPack().IsOpen());
    EXPECT_EQ(engine.commPack().BaudRate(), TBaudRate::br19200);
    EXPECT_EQ(engine.commPack().Parity(), TParity::paEven);
    EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());

    // The agent reads the reply packet off its port as it arrives.
    sendPacket(engine.commPack(), 7, bytes("00 0E 00"));
    const auto replyRead = [&]() {
        const auto &in = engine.commPack().InCom;
        return in[0] == 7 && in[1] == 0 && in[2] == 14;
    };
    EXPECT_TRUE(waitFor(replyRead));
    EXPECT_EQ(engine.commPack().InQueCount(), 0);
    EXPECT_TRUE(engine.commPack().IsOpen());

    // Shut-down closes the port: another can open it.
    agent.stop();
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

TEST(SerialStartUpTest, VanishingExchangeClosesThePortAndTheAgentGoesOn)
{
    auto simulator = std::make_unique<ExchangeSimulator>();
    AgentFixture agent;
    ASSERT_TRUE(simulator->linkTo(agent.dir.path("exchange")));
    writePort(agent, agent.dir.path("exchange") + ":9600,N,8,1");
    AgentServices &engine = agent.start();
    ASSERT_TRUE(engine.commPack().IsOpen());

    simulator.reset();
    EXPECT_TRUE(waitFor([&]() { return !engine.commPack().IsOpen(); }));
    EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());
}

}  // namespace
