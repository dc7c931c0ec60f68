/*
 * Runs the agent end to end against the exchange simulator of ExchangeAgentFixture. Each test sets
 * the simulator's behaviour with a command, starts the agent, and waits for visible effects in its
 * data, its polling cycle, its log and the requests the simulator recorded. The tests cover the
 * start-up line-number request, a silent exchange, an outage and its end, a reply that arrives
 * after the agent gave up, and the message sent on shutdown. waitFor polls a condition, so each
 * assertion after it checks a state already reached.
 */
#include "support/ExchangeAgentFixture.h"
#include "support/LinkSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int countOf(const QStringList &lines, const QString &line)
{
    return static_cast<int>(lines.count(line));
}

TEST(PollingAgentTest, FirstFrameAsksForTheLineNumbers)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"lines 1 000 *#");
    // Com_LocOut=1 turns on the local-out log lines, so the "<LOC" entry is among those checked
    // below.
    AgentServices &engine = exchange.start(QByteArray(ExchangeAgentFixture::FastTimers) + "[Log]\r\nCom_LocOut=1\r\n");

    ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() == 3; }));
    const auto &first = exchange.simulator.requests().front();
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.message, bytes("000E00"));
    EXPECT_EQ(engine.data().Lines()[2].Number, "*#");
    // Entries 4 to 6 follow the start-up lines: the local request, the request sent to the
    // exchange, and the reply read back.
    EXPECT_EQ(exchange.agent.logEntries().mid(4, 3),
              (QStringList{"<LOC Čtení Čísla linek", ">COM Čtení Čísla linek", "<COM Načtena čísla linek"}));
    EXPECT_TRUE(engine.pollingCycle().timerUR().isRunning()) << "accounting is on by default";
    EXPECT_TRUE(engine.pollingCycle().timerMSG().isRunning()) << "the mail bridge is ready";
    EXPECT_TRUE(engine.pollingCycle().timerSMS().isRunning());
}

TEST(PollingAgentTest, SilentExchangeAtStartTimesOutOnceAndAsksNothingMore)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"silent");
    AgentServices &engine = exchange.start();

    ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().timeoutCount() == 1; }));
    const PollingCycle &cycle = engine.pollingCycle();
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    // Nothing is left to ask: no timer runs before a good line-number reply,
    // and the line-number request was given up.
    EXPECT_TRUE(cycle.requestQueue().isEmpty());
    for (const AgentTimer *timer : {&cycle.timerAN(), &cycle.timerMSG(), &cycle.timerSMS(), &cycle.timerUR()})
        EXPECT_FALSE(timer->isRunning());
    // The one recorded request is the line-number request that timed out; nothing was asked after
    // it.
    EXPECT_EQ(exchange.simulator.requests().size(), 1u);
}

TEST(PollingAgentTest, OutageIsLoggedOnceAndItsEndWhenTheExchangeAnswers)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    AgentServices &engine = exchange.start();
    PollingCycle &cycle = engine.pollingCycle();
    ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() > 0 && cycle.timerUR().isRunning(); }));

    exchange.simulator.command(u"silent");
    ASSERT_TRUE(waitFor([&]() { return cycle.linkState() == LinkState::ExchangeDown; }));
    // Through a pause and a second run of timeouts: still one outage.
    const auto lineNumberRequests = [&]() {
        const auto messages = exchange.requestMessages();
        // "000E00" is the line-number request message; counting it shows when the agent asks again
        // after the pause that follows an outage.
        return std::count(messages.begin(), messages.end(), bytes("000E00"));
    };
    ASSERT_TRUE(waitFor([&]() { return lineNumberRequests() >= 2; })) << "the pause ended with the line numbers";
    ASSERT_TRUE(waitFor([&]() { return cycle.linkState() == LinkState::ExchangeDown; }));

    exchange.simulator.command(u"resume");
    // The pending flag clears once the restore is handled, so the log read next already holds the
    // restore line.
    ASSERT_TRUE(waitFor([&]() { return !cycle.restoreNoticePending(); }));
    const QStringList log = exchange.agent.logEntries();
    EXPECT_EQ(countOf(log, "!Err Ústředna není dostupná"), 1);
    EXPECT_EQ(countOf(log, "-OK- Obnova komunikace s ústřednou"), 1);
    // The loss line must come before the restore line.
    const qsizetype lost = log.indexOf("!Err Ústředna není dostupná");
    EXPECT_LT(lost, log.indexOf("-OK- Obnova komunikace s ústřednou"));
}

TEST(PollingAgentTest, LateReplyIsStillDispatched)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"hold");  // the reply comes only after the agent gave up
    AgentServices &engine = exchange.start();

    ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().timeoutCount() == 1; }));
    EXPECT_EQ(engine.data().LineCount(), 0);
    // The held reply must still fill the line table, although its request had already timed out.
    exchange.simulator.command(u"release");
    ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() > 0; }));
    EXPECT_TRUE(exchange.agent.logEntries().contains("<COM Načtena čísla linek"));
}

TEST(PollingAgentTest, LastMessageOfAShutDownClearsTheMailboxes)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"lines 101 102");
    AgentServices &engine = exchange.start();
    ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() == 2; }));
    engine.data().SetMailbox("102", 3, 1, 2, 0);

    exchange.agent.stop();
    ASSERT_TRUE(waitFor([&]() { return exchange.simulator.requests().back().message.startsWith(bytes("011100")); }));
    // The message is the 01 11 00 header followed by four zero bytes for each of the two lines.
    EXPECT_EQ(exchange.requestMessages().back(), bytes("011100" "00000000" "00000000"));
}

}  // namespace
