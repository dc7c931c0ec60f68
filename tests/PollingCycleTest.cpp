/*
 * Drives PollingCycle by hand. The fixture gives it a FakePort that records packets instead of
 * sending them, a ManualClock, a recording log, and ReplyHandlers that record status notices and
 * cached replies; each tick() calls TimerTickTimer once. Timer callbacks such as TimerANTimer put
 * own requests in the queue, a tick sends the head, DispatchReply feeds a reply back by packet
 * number, and further ticks time an unanswered request out. With MaxTick 3, a request sent on one
 * tick is given up on the fourth. MaxError 2 timeouts mark the exchange down, and MaxErrorTick 4
 * ticks later the line numbers are asked for again.
 */
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "data/DescribeMessage.h"
#include "support/ManualClock.h"
#include "support/Bytes.h"
#include "support/QtPrinters.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records each packet the cycle sends, together with its number; clearing open makes the port
// report itself closed.
class FakePort final : public PacketPort {
public:
    bool isPortOpen() const override { return open; }
    void sendPacket(std::uint8_t number, QByteArrayView message) override
    {
        packets.emplace_back(number, message.toByteArray());
    }
    bool open = true;
    std::vector<std::pair<std::uint8_t, QByteArray>> packets;
};

class PollingCycleTest : public ::testing::Test {
protected:
    PollingCycleTest()
    {
        settings.MaxTick = 3;
        settings.MaxError = 2;
        settings.MaxErrorTick = 4;
        handlers.sendStatusNotice = [this](int kind) { notices.push_back(kind); };
        handlers.storeReply = [this](const QByteArray &request, QByteArrayView) { cached << request; };
        // Handlers are plugged before the timer periods are applied and the tick starts, so the
        // very first tick already uses them.
        plugHandlers();
        cycle.applyTimerPeriods();
        cycle.startTick();
    }

    // The cycle takes its handlers whole; tests change some and plug them again.
    void plugHandlers() { cycle.setReplyHandlers(handlers); }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            cycle.TimerTickTimer();
    }
    std::uint8_t lastPacketNumber() const { return port.packets.back().first; }

    AgentSettings settings;
    RecordingLog log{settings.logFlags};
    TData data;
    FakePort port;
    ManualClock clock;
    PollingCycle cycle{settings, log, data, port, clock};
    ReplyHandlers handlers;
    std::vector<int> notices;
    QList<QByteArray> cached;
};

TEST_F(PollingCycleTest, QueueKeepsOneEntryPerOwnKindAndPerClient)
{
    cycle.TimerSMSTimer();
    cycle.TimerSMSTimer();
    cycle.EnqueueRequest(RequestKind::Client, ClientHandle{7}, bytes({0, 1, 0}));
    cycle.EnqueueRequest(RequestKind::LineStatus);
    cycle.EnqueueRequest(RequestKind::Client, ClientHandle{7}, bytes({0, 2, 0}));
    // The second TimerSMSTimer adds no second "S", and client 7's second request moves its entry
    // behind "A".
    EXPECT_EQ(cycle.requestQueue().keys(), (QStringList{"S", "A", "I7"}));
    EXPECT_EQ(cycle.requestQueue().head().key.text(), "S");

    RequestQueue client;
    client.EnqueueRequest(RequestKind::Client, ClientHandle{7}, bytes({0, 1, 0}));
    client.EnqueueRequest(RequestKind::Client, ClientHandle{7}, bytes({0, 2, 0}));
    ASSERT_EQ(client.size(), 1);
    EXPECT_EQ(client.head().request->message, bytes({0, 2, 0})) << "the newer request replaces the older";

    RequestQueue queue;
    queue.EnqueueRequest(RequestKind::Client, ClientHandle{1}, bytes({0, 1, 0}));
    for (int handle = 2; handle <= 100; ++handle)
        queue.EnqueueRequest(RequestKind::Client, ClientHandle{handle}, bytes({0}));
    EXPECT_EQ(queue.size(), 100);
    // With 100 client entries the queue is full; adding "V" drops the oldest client entry, I1, so
    // the size stays 100 and I2 becomes the head.
    queue.EnqueueRequest(RequestKind::LineNumbers);
    EXPECT_EQ(queue.size(), 100);
    EXPECT_EQ(queue.head().key.text(), "I2");
    EXPECT_EQ(queue.keys().last(), "V");
}

TEST_F(PollingCycleTest, FullQueueDropsTheOldestClientRequestNeverAnOwnOne)
{
    RequestQueue queue;
    queue.EnqueueRequest(RequestKind::Accounting);
    queue.EnqueueRequest(RequestKind::Client, ClientHandle{1}, bytes({0, 1, 0}));
    queue.EnqueueRequest(RequestKind::Trap);
    for (int handle = 2; handle <= 98; ++handle)
        queue.EnqueueRequest(RequestKind::Client, ClientHandle{handle}, bytes({0}));
    ASSERT_EQ(queue.size(), 100);

    // Trace: U, I1, S and I2 to I98 fill the 100 places. I99 drops I1, "A" drops I2, and I50 only
    // moves to the back, so the queue runs U, S, I3 … I99, A, I50.
    queue.EnqueueRequest(RequestKind::Client, ClientHandle{99}, bytes({0}));
    queue.EnqueueRequest(RequestKind::LineStatus);
    queue.EnqueueRequest(RequestKind::Client, ClientHandle{50}, bytes({0, 2, 0}));  // replaces its own: nothing dropped
    const QStringList keys = queue.keys();
    EXPECT_EQ(keys.size(), 100);
    EXPECT_EQ(keys.mid(0, 3), (QStringList{"U", "S", "I3"}));
    EXPECT_EQ(keys.mid(97), (QStringList{"I99", "A", "I50"}));
}

TEST_F(PollingCycleTest, NoClientSkipsTheQueueWhileATickOrAReplyIsHandled)
{
    EXPECT_TRUE(cycle.canSendNow());
    bool duringTick = true;
    // syncMailboxes runs inside the tick, so it sees whether a client could send at that moment.
    handlers.syncMailboxes = [&]() {
        duringTick = cycle.canSendNow();
        return false;
    };
    plugHandlers();
    cycle.EnqueueRequest(RequestKind::Mailboxes);
    tick();
    EXPECT_FALSE(duringTick);

    bool duringDispatch = true;
    handlers.trapReply = [&](QByteArrayView) {
        duringDispatch = cycle.canSendNow();
        tick(settings.MaxTick + 1);  // as if the mail library let the loop run
    };
    plugHandlers();
    cycle.EnqueueRequest(RequestKind::Trap);
    tick();
    // While the reply is dispatched, client sends stay blocked and the extra ticks must not count
    // as a timeout.
    cycle.DispatchReply(lastPacketNumber(), bytes({0, 1, 0}));
    EXPECT_FALSE(duringDispatch);
    EXPECT_EQ(cycle.timeoutCount(), 0) << "no time counted against a reply being handled";
    EXPECT_TRUE(cycle.canSendNow());
}

TEST_F(PollingCycleTest, ClientRequestRecordHoldsAtMost256Bytes)
{
    // A 300-byte message is cut to 256 bytes, and firstByte keeps its first byte.
    cycle.EnqueueRequest(RequestKind::Client, ClientHandle{9}, QByteArray(300, '\1'));
    ASSERT_TRUE(cycle.requestQueue().head().request);
    EXPECT_EQ(cycle.requestQueue().head().request->message.size(), 256);
    EXPECT_EQ(cycle.requestQueue().head().request->firstByte, 1);
}

TEST_F(PollingCycleTest, FirstRequestIsTheLineNumbersWithPacketOne)
{
    settings.logFlags.Com_LocOut = true;
    cycle.EnqueueRequest(RequestKind::LineNumbers);
    tick();
    ASSERT_EQ(port.packets.size(), 1u);
    // Packet numbers start at 1; the line-number request message is 0, 14, 0.
    EXPECT_EQ(port.packets[0], std::make_pair(std::uint8_t(1), bytes({0, 14, 0})));
    EXPECT_EQ(cycle.linkState(), LinkState::AwaitingReply);
    EXPECT_EQ(log.takeLines(), (QStringList{"<LOC Čtení Čísla linek", ">COM Čtení Čísla linek"}));

    // A good reply loads the line table and returns the link to Idle. It starts only the
    // accounting timer and hands the request to storeReply.
    cycle.DispatchReply(1, bytes({0, 14, 0, 1, 0, 2, 10, 10, 10, 11, 12, 0}));
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    EXPECT_EQ(data.LineCount(), 3);
    EXPECT_EQ(log.takeLines(), (QStringList{"<COM Načtena čísla linek"}));
    EXPECT_TRUE(cycle.timerUR().isEnabled());
    EXPECT_FALSE(cycle.timerMSG().isEnabled()) << "no mail bridge: no mailbox poll";
    EXPECT_FALSE(cycle.timerSMS().isEnabled());
    EXPECT_EQ(cached, (QList<QByteArray>{bytes({0, 14, 0})}));
}

TEST_F(PollingCycleTest, LineNumbersFailureStartsNoTimer)
{
    const struct {
        QByteArray reply;
        const char *line;
    } cases[] = {
        {bytes({7, 14, 0, 1, 2, 3}), "<COM Chyba načtení čísel linek:7"},
        {bytes({0, 14, 0}), "<COM Chyba načtení čísel linek:0"},
        {QByteArray(), "<COM Chyba načtení čísel linek:0"},
    };
    for (const auto &c : cases) {
        // AddPendingReply registers the request under the number that sequenceCounter then
        // reports, so DispatchReply reaches it without a tick.
        cycle.AddPendingReply(RequestKind::LineNumbers, bytes({0, 14, 0}));
        cycle.DispatchReply(cycle.sequenceCounter(), c.reply);
        EXPECT_EQ(log.takeLines(), QStringList{c.line});
        EXPECT_FALSE(cycle.timerUR().isEnabled());
    }
    settings.logFlags.Com_In = false;
    cycle.AddPendingReply(RequestKind::LineNumbers, bytes({0, 14, 0}));
    // With Com_In off, no reply line is logged at all.
    cycle.DispatchReply(cycle.sequenceCounter(), bytes({0}));
    EXPECT_TRUE(log.takeLines().isEmpty());
    EXPECT_TRUE(cycle.timerUR().isEnabled()) << "a one-byte reply without error empties the table and counts";
}

TEST_F(PollingCycleTest, SilentExchangeAtStartTimesOutOnce)
{
    cycle.EnqueueRequest(RequestKind::LineNumbers);
    // The request goes out on the first of these three ticks and is given up on the next one.
    tick(settings.MaxTick);
    EXPECT_EQ(cycle.linkState(), LinkState::AwaitingReply) << "given up only after MaxTick ticks";
    tick();
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    EXPECT_EQ(cycle.timeoutCount(), 1);
    // Without a good line-number reply no timer runs and nothing is requeued, so twenty more ticks
    // send nothing.
    tick(20);
    EXPECT_EQ(port.packets.size(), 1u);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(PollingCycleTest, OutageIsReportedOnceAndItsEndOnce)
{
    // MaxError timeouts of own requests, with nothing between them.
    for (int timeout = 0; timeout < settings.MaxError; ++timeout) {
        // Each round queues a line-status request, sends it on one tick, and lets MaxTick more
        // ticks time it out.
        cycle.TimerANTimer();
        tick(1 + settings.MaxTick);
    }
    EXPECT_EQ(cycle.linkState(), LinkState::ExchangeDown);
    EXPECT_EQ(log.takeLines(), QStringList{"!Err Ústředna není dostupná"});
    // sendStatusNotice is called once, with LinkLostNotice.
    EXPECT_EQ(notices, std::vector<int>{PollingCycle::LinkLostNotice});

    // The pause, then the line numbers are asked for again; still no answer.
    tick(settings.MaxErrorTick - 1);
    EXPECT_EQ(cycle.linkState(), LinkState::ExchangeDown);
    // The MaxErrorTick-th tick ends the pause, sets the link Idle and queues the line-number
    // request, which is not sent yet.
    tick();
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    EXPECT_EQ(cycle.requestQueue().keys(), QStringList{"V"});
    for (int timeout = 0; timeout < settings.MaxError; ++timeout) {
        // In the first round "V" is already queued, so this enqueue adds no second entry.
        cycle.EnqueueRequest(RequestKind::LineNumbers);
        tick(1 + settings.MaxTick);
    }
    EXPECT_EQ(cycle.linkState(), LinkState::ExchangeDown);
    EXPECT_TRUE(log.takeLines().isEmpty()) << "no second link-lost line within one outage";
    EXPECT_EQ(notices.size(), 1u);

    // After the second pause, the extra tick sends the line-number request that the pause queued.
    tick(settings.MaxErrorTick);
    tick();
    EXPECT_EQ(port.packets.back().second, bytes({0, 14, 0}));
    cycle.DispatchReply(lastPacketNumber(), bytes({0, 14, 0, 1, 2, 3}));
    // The restore line comes before the line-number line, and LinkRestoredNotice follows
    // LinkLostNotice.
    EXPECT_EQ(log.takeLines(), (QStringList{"-OK- Obnova komunikace s ústřednou", "<COM Načtena čísla linek"}));
    EXPECT_EQ(notices, (std::vector<int>{PollingCycle::LinkLostNotice, PollingCycle::LinkRestoredNotice}));
    EXPECT_FALSE(cycle.restoreNoticePending());
}

TEST_F(PollingCycleTest, ReplyDuringTheFirstPauseEndsTheOutage)
{
    for (int timeout = 0; timeout < settings.MaxError; ++timeout) {
        cycle.TimerANTimer();
        tick(1 + settings.MaxTick);
    }
    ASSERT_EQ(cycle.linkState(), LinkState::ExchangeDown);
    log.takeLines();

    // lastPacketNumber is the second line-status request, which was given up; its reply still ends
    // the outage.
    cycle.DispatchReply(lastPacketNumber(), bytes({0, 22, 0}));
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    EXPECT_EQ(log.takeLines(), (QStringList{"-OK- Obnova komunikace s ústřednou", "<COM Stav linek"}))
        << "the loss was announced, so its end is too";

    // The count stays at its limit: the next timeout is a new outage.
    cycle.TimerANTimer();
    tick(1 + settings.MaxTick);
    // A single timeout is now enough to mark the exchange down again.
    EXPECT_EQ(cycle.linkState(), LinkState::ExchangeDown);
    EXPECT_EQ(log.takeLines(), QStringList{"!Err Ústředna není dostupná"});
    EXPECT_EQ(notices, (std::vector<int>{PollingCycle::LinkLostNotice, PollingCycle::LinkRestoredNotice,
                                         PollingCycle::LinkLostNotice}));
}

TEST_F(PollingCycleTest, LateReplyIsStillDispatched)
{
    cycle.TimerANTimer();
    tick(1 + settings.MaxTick);
    const std::uint8_t givenUp = lastPacketNumber();
    cycle.TimerSMSTimer();
    tick();
    ASSERT_EQ(cycle.linkState(), LinkState::AwaitingReply);

    // The late reply is matched by the number of the request already given up, even though the "S"
    // request is the one being awaited.
    cycle.DispatchReply(givenUp, bytes({0, 22, 0, 9}));
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    EXPECT_EQ(data.LineStatus(), bytes({0, 22, 0, 9}));
    EXPECT_TRUE(cached.isEmpty()) << "line status is not cached";
}

TEST_F(PollingCycleTest, UnknownPacketNumberIsDropped)
{
    cycle.TimerANTimer();
    tick();
    // 200 was never used as a packet number here, so nothing is stored and the cycle keeps
    // waiting.
    cycle.DispatchReply(200, bytes({0, 22, 0}));
    EXPECT_EQ(cycle.linkState(), LinkState::AwaitingReply);
    EXPECT_EQ(data.LineStatusLength(), 0);
}

TEST_F(PollingCycleTest, PacketNumbersWrapAndReplaceUnansweredEntries)
{
    for (int sent = 1; sent <= 257; ++sent)
        cycle.sendClientRequest(ClientHandle{sent}, bytes({0, 1, 0}));
    ASSERT_EQ(port.packets.size(), 257u);
    // Numbers run 1 to 255, then 0, then 1 again. That is 256 values in use, so the 257th request
    // reuses number 1.
    EXPECT_EQ(port.packets[0].first, 1);
    EXPECT_EQ(port.packets[254].first, 255);
    EXPECT_EQ(port.packets[255].first, 0);
    EXPECT_EQ(port.packets[256].first, 1);
    // The pending table keeps one entry per number; the 257th request's entry replaced the
    // unanswered one of client 1.
    EXPECT_EQ(cycle.pendingReplies().size(), 256);

    std::vector<qintptr> answered;
    handlers.clientReply = [&](const ExchangeRequest &request, QByteArrayView) {
        answered.push_back(request.socketHandle.value);
    };
    plugHandlers();
    cycle.DispatchReply(1, bytes({0, 1, 0}));
    // The reply to number 1 therefore reaches client 257.
    EXPECT_EQ(answered, std::vector<qintptr>{257});
}

TEST_F(PollingCycleTest, ClientRequestTimeoutIsNotHeldAgainstTheExchange)
{
    settings.logFlags.Com_Out = true;
    cycle.EnqueueRequest(RequestKind::Client, ClientHandle{5}, bytes({0, 1, 2}));
    tick();
    EXPECT_EQ(port.packets.back().second, bytes({0, 1, 2}));
    // A client request waits in its own state, and giving it up leaves the timeout count at 0.
    EXPECT_EQ(cycle.linkState(), LinkState::AwaitingClientReply);
    // Com_Out logs the outgoing client request.
    EXPECT_EQ(log.takeLines(), QStringList{">COM Čtení SMS[2]"});
    tick(settings.MaxTick);
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    EXPECT_EQ(cycle.timeoutCount(), 0);
}

TEST_F(PollingCycleTest, ClosedPortSendsNothingAndItsRequestsTimeOut)
{
    port.open = false;
    cycle.EnqueueRequest(RequestKind::LineNumbers);
    // The tick takes the request off the queue even though the closed port drops it, and the
    // request then times out like an unanswered one.
    tick(1 + settings.MaxTick);
    EXPECT_TRUE(port.packets.empty());
    EXPECT_TRUE(cycle.requestQueue().isEmpty());
    EXPECT_EQ(cycle.timeoutCount(), 1) << "a closed port is a link that is down";
    // SendToExchange on a closed port still sets the status line but sends nothing.
    cycle.SendToExchange({Event::ToExchangeClearedMailboxes}, data.BuildMailboxRequest());
    EXPECT_TRUE(port.packets.empty());
    EXPECT_EQ(log.status, ">COM     Nulování obsahu schránek");
    EXPECT_EQ(cycle.sequenceCounter(), 1);

}

TEST_F(PollingCycleTest, RestartAfterAReopenedPortRestoresOnlyAReportedLoss)
{
    // In the first pass there is one timeout, below MaxError, so no loss is reported. In the
    // second pass a further timeout marks the exchange down.
    for (const bool lossReported : {false, true}) {
        SCOPED_TRACE(lossReported);
        port.open = false;
        cycle.EnqueueRequest(RequestKind::LineNumbers);
        tick(1 + settings.MaxTick);
        if (lossReported) {
            cycle.EnqueueRequest(RequestKind::LineNumbers);
            tick(1 + settings.MaxTick);
            ASSERT_EQ(cycle.linkState(), LinkState::ExchangeDown);
        }
        port.open = true;
        // restartWithLineNumbers leaves a single "V" in the queue and resets the timeout count.
        cycle.restartWithLineNumbers();
        EXPECT_EQ(cycle.requestQueue().keys(), QStringList{"V"});
        EXPECT_EQ(cycle.timeoutCount(), 0);
        tick();
        log.lines.clear();
        notices.clear();
        cycle.DispatchReply(lastPacketNumber(), bytes({0, 14, 0, 1, 0, 0}));
        // Only a reported loss gets a restore line and a restore notice.
        EXPECT_EQ(log.lines.contains("-OK- Obnova komunikace s ústřednou"), lossReported);
        EXPECT_EQ(notices.size(), lossReported ? 1u : 0u);
    }
}

TEST_F(PollingCycleTest, MailboxStepWaitsWhilePortIsClosed)
{
    int syncs = 0;
    handlers.syncMailboxes = [&]() { return ++syncs, true; };
    plugHandlers();
    port.open = false;
    cycle.EnqueueRequest(RequestKind::Mailboxes);
    // With the port closed, the mailbox step neither calls syncMailboxes nor sends, and it drops
    // its queue entry.
    tick();
    EXPECT_EQ(syncs, 0) << "changes are not read while they could not be written";
    EXPECT_TRUE(port.packets.empty());
    EXPECT_TRUE(cycle.requestQueue().isEmpty());
    EXPECT_EQ(cycle.linkState(), LinkState::Idle) << "nothing sent, nothing awaited";
    port.open = true;
    cycle.EnqueueRequest(RequestKind::Mailboxes);
    tick();
    EXPECT_EQ(syncs, 1);
}

TEST_F(PollingCycleTest, TimersQueueAndLogOnlyWhileTheTickRuns)
{
    settings.logFlags.Com_LocOut = true;
    // While the tick runs, a timer callback both queues and logs its request.
    cycle.TimerURTimer();
    EXPECT_EQ(log.takeLines(), QStringList{"<LOC Dotaz na účtovací řádek"});

    // toggleTick returns false when it stops the tick and true when it restarts it.
    EXPECT_FALSE(cycle.toggleTick());
    cycle.TimerANTimer();
    cycle.TimerMSGTimer();
    EXPECT_TRUE(log.takeLines().isEmpty());
    // The "U" from the first timer is still queued; the stopped-tick callbacks queue behind it
    // without logging.
    EXPECT_EQ(cycle.requestQueue().keys(), (QStringList{"U", "A", "M"}));
    EXPECT_TRUE(cycle.toggleTick());
}

TEST_F(PollingCycleTest, LineStatusPollStopsAfterClientsStopAsking)
{
    settings.ANTimeOut = 10;
    // Steps of the time of day (a time server, a hand) change nothing.
    for (const qint64 stepSeconds : {0, -3600, 86400}) {
        // Each pass records a line-status request and then steps the wall clock. The poll stays
        // enabled 10000 after the request and stops one later, whatever the step.
        cycle.noteLineStatusRequest();
        clock.set(clock.now().addSecs(stepSeconds));
        clock.advance(10000);
        tick();
        EXPECT_TRUE(cycle.timerAN().isEnabled()) << stepSeconds;
        clock.advance(1);
        tick();
        EXPECT_FALSE(cycle.timerAN().isEnabled()) << stepSeconds;
    }
}

TEST_F(PollingCycleTest, MailboxStepSendsOnlyWithChangesAndTickDoesNotReenter)
{
    // One line, whose mailbox is set to 3, 0, 0, 0.
    data.LoadLineNumbers(bytes({0, 14, 0, 1, 0, 0}));
    data.SetMailbox("1", 3, 0, 0, 0);
    bool changes = false;
    handlers.syncMailboxes = [&]() {
        cycle.TimerTickTimer();  // as if the mail library let the loop run
        return changes;
    };
    plugHandlers();
    cycle.EnqueueRequest(RequestKind::Mailboxes);
    cycle.EnqueueRequest(RequestKind::LineStatus);
    // With no changes the mailbox step sends nothing, and the nested tick does nothing, so "A"
    // stays queued for the next tick.
    tick();
    EXPECT_EQ(cycle.linkState(), LinkState::Idle);
    EXPECT_TRUE(port.packets.empty());
    EXPECT_EQ(cycle.requestQueue().keys(), QStringList{"A"});

    changes = true;
    cycle.EnqueueRequest(RequestKind::Mailboxes);
    tick();  // sends the 'A'
    // The reply to "A" frees the link for the queued mailbox step.
    cycle.DispatchReply(lastPacketNumber(), bytes({0, 22, 0}));
    tick();
    EXPECT_EQ(port.packets.back().second, bytes({1, 17, 0, 3, 0, 0, 0}));
    EXPECT_EQ(cycle.linkState(), LinkState::AwaitingReply);
}

TEST_F(PollingCycleTest, MailboxStepLogsTheMessageInFullOnlyWithExtent)
{
    data.LoadLineNumbers(bytes({0, 14, 0, 1, 0, 0}));
    bool changes = false;
    handlers.syncMailboxes = [&]() { return changes; };
    plugHandlers();
    const struct {
        bool extent;
        bool changes;
        QStringList lines;
    } cases[] = {
        {false, false, {}},
        {true, false, {"<602 Nejsou změny ve schránkách"}},
        {false, true, {"<602 Změny ve schránkách"}},
        {true, true, {"<602 " + DescribeMessage(true, bytes({1, 17, 0, 0, 0, 0, 0}), 0, true)}},
    };
    for (const auto &c : cases) {
        settings.logFlags.Extent = c.extent;
        changes = c.changes;
        log.lines.clear();
        cycle.EnqueueRequest(RequestKind::Mailboxes);
        tick();
        EXPECT_EQ(log.lines, c.lines) << c.extent << c.changes;
        // Clearing the queues and then waiting MaxTick ticks leaves the cycle idle before the next
        // case.
        cycle.clearQueues();
        tick(settings.MaxTick);  // the sent message is given up
        log.lines.clear();
    }
}

}  // namespace
