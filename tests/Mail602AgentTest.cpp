/*
 * Tests of the agent's bridge to the Mail602 library, run against a fixture library whose
 * FixtureControl script sets each call's result and records the calls and mailed notices. The
 * tests cover several paths: mailbox changes written to the exchange, TRAP records mailed and
 * emptied, a spool that keeps refusing, failed or partial library start, delivery-health logging,
 * link-outage notices and the shutdown order. Each test builds its own ExchangeAgentFixture, sets
 * up the simulator and script before starting the agent, then waits on the simulator's requests,
 * the script's records and the log.
 */
#include "common/Cp1250.h"
#include "data/Data.h"
#include "mail602/Mail602.h"
#include "mailfixture/MailboxBuilder.h"
#include "support/ExchangeAgentFixture.h"
#include "support/LinkSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Calls = std::vector<std::string>;

// The per-test timer keys follow the fixture's fast timers, and Com_PureIn and Com_In are switched
// on for the tests that read "<COM" lines.
QByteArray sections(const QByteArray &timer)
{
    return QByteArray(ExchangeAgentFixture::FastTimers) + timer + "[Log]\r\nCom_PureIn=1\r\nCom_In=1\r\n";
}

// The script records notice fields as CP1250 bytes, and this converts them for comparison with the
// UTF-8 literals.
std::string text(const std::string &cp1250)
{
    return fromCp1250(QByteArray::fromStdString(cp1250)).toStdString();
}

TEST(Mail602AgentTest, MailboxMessageCarriesEveryLineToTheExchange)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"lines 21 22");
    MailboxBuilder mailboxes;
    mailboxes.user("Recepce", "21");
    mailboxes.group('T', 2, {{1}, {2}});
    mailboxes.group('F', 1, {{3}});
    mailboxes.user("Sklad", "22");
    mailboxes.group('H', 1, {{4}});
    exchange.agent.mail.script->list = mailboxes.list();
    exchange.start(sections("MSGInterval=30\r\nTrapInterval=0\r\n"));

    const QByteArray message = bytes("011100" "02000100" "00010000");
    ASSERT_TRUE(waitFor([&]() {
        const auto sent = exchange.requestMessages();
        return std::find(sent.begin(), sent.end(), message) != sent.end();
    }));
    ASSERT_TRUE(waitFor([&]() { return exchange.agent.logEntries().contains("<COM Zápis zpráv"); }));
    const QStringList log = exchange.agent.logEntries();
    // The mailbox change is logged before the exchange write it leads to.
    EXPECT_LT(log.indexOf("<602 Změny ve schránkách"), log.indexOf("<COM Zápis zpráv"));
    EXPECT_EQ(exchange.simulator.model().record(17, 0), message.mid(3));
}

TEST(Mail602AgentTest, TrapsAreMailedAndEmptiedInRotation)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"trap I dispecink@example.org|Porucha|Linka 21 nefunguje");
    exchange.simulator.command(u"trap X nikdo|nic|nic");
    // The Q trap's recipient is 40 nines, the over-long case checked below.
    exchange.simulator.command(QStringLiteral("trap Q %1|s|t").arg(QString(40, u'9')));
    FixtureControl &script = *exchange.agent.mail.script;
    script.sendResult = 9;  // the first try is refused
    exchange.start(sections("TrapInterval=20\r\nMSGInterval=0\r\n"));

    ASSERT_TRUE(waitFor([&]() { return !script.notices.empty(); }));
    ASSERT_TRUE(waitFor([&]() { return exchange.agent.logEntries().contains("!Err 602 Chyba PosliStavovouZpravu : 9"); }));
    // While the send is refused, the first TRAP record does not start with a zero byte, so it has
    // not been emptied.
    EXPECT_FALSE(exchange.simulator.model().record(1, 0).startsWith('\0')) << "a refused TRAP stays";
    script.sendResult = 0;

    // The wait lasts up to 10 s, until indexes 0 to 2 of record 1 all start with a zero byte.
    ASSERT_TRUE(waitFor([&]() {
        for (int index = 0; index < 3; ++index)
            if (!exchange.simulator.model().record(1, index).startsWith(QByteArray(1, '\0')))
                return false;
        return true;
    }, 10000));
    ASSERT_GE(script.notices.size(), 3u);
    EXPECT_EQ(script.notices[0].recipient, "dispecink@example.org");
    EXPECT_EQ(script.notices[0].addressType, 'I');
    EXPECT_EQ(script.notices[0].subject, "Porucha");
    EXPECT_EQ(script.notices[0].text, "Linka 21 nefunguje");
    EXPECT_EQ(script.notices[0].mark, 0x31);
    // The over-long recipient line leaves all three fields empty; 'X' is never mailed.
    const auto over = std::find_if(script.notices.begin(), script.notices.end(),
                                   [](const FixtureControl::Notice &n) { return n.addressType == 'Q'; });
    ASSERT_NE(over, script.notices.end());
    EXPECT_EQ(over->recipient + over->subject + over->text, "");
    // The X trap is emptied (counted among the acknowledgements) but never produces a notice.
    EXPECT_EQ(std::count_if(script.notices.begin(), script.notices.end(),
                            [](const FixtureControl::Notice &n) { return n.addressType == 'X'; }),
              0);

    const QStringList log = exchange.agent.logEntries();
    EXPECT_TRUE(log.contains("<COM TRAP: Internet to dispecink@example.org"));
    EXPECT_TRUE(log.contains(">602 Mail: Porucha to dispecink@example.org"));
    EXPECT_TRUE(log.contains("<COM TRAP: SMS to "));

    // The queries read records 0, 1, 2, 3, 0, ... whatever they hold; the
    // acknowledgements write a record of 251 zero bytes.
    std::vector<int> queried;
    int acknowledgements = 0;
    for (const QByteArray &m : exchange.requestMessages()) {
        // A query is a 3-byte read of record 1 whose last byte is the index.
        if (m.size() == 3 && m[0] == 0 && m[1] == 1)
            queried.push_back(m[2]);
        if (m.size() == 254 && m.startsWith(bytes("0101"))) {
            ++acknowledgements;
            EXPECT_EQ(m.mid(3), QByteArray(251, '\0'));
        }
    }
    ASSERT_GE(queried.size(), 5u);
    // The indexes must cycle 0, 1, 2, 3, 0, … whatever the records hold.
    for (std::size_t k = 0; k < queried.size(); ++k)
        EXPECT_EQ(queried[k], int(k % 4)) << k;
    EXPECT_EQ(acknowledgements, 3) << "I, X and Q emptied; the refused try not";
}

int trapQueries(const ExchangeAgentFixture &exchange)
{
    const auto sent = exchange.requestMessages();
    return int(std::count_if(
        sent.begin(), sent.end(), [](const QByteArray &m) { return m.size() == 3 && m[0] == 0 && m[1] == 1; }));
}

int acknowledgementsOf(const ExchangeAgentFixture &exchange, int record)
{
    const auto sent = exchange.requestMessages();
    const QByteArray acknowledgement = TData::BuildTrapAcknowledgement(std::uint8_t(record));
    return int(std::count(sent.begin(), sent.end(), acknowledgement));
}

TEST(Mail602AgentTest, ASpoolThatRefusesForAnHourWritesAFewLinesAndKeepsTheTrap)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"trap I dispecink@example.org|Porucha|Linka 21 nefunguje");
    FixtureControl &script = *exchange.agent.mail.script;
    script.sendResult = 28;  // the spool's disk is full
    exchange.start(
        "[Timer]\r\nInterval=2\r\nMaxTick=500\r\nTrapInterval=2\r\nMSGInterval=0\r\nURInterval=0\r\n"
        "[Log]\r\nCom_PureIn=0\r\n");

    // An hour of queries at the default TrapInterval of 5 s.
    constexpr int kQueriesInAnHour = 3600 / 5;
    ASSERT_TRUE(waitFor([&]() { return trapQueries(exchange) >= kQueriesInAnHour; }, 120000));
    const QStringList hour = exchange.agent.logEntries();
    const QStringList trapLines{"<COM TRAP: Internet to dispecink@example.org",
        ">602 Mail: Porucha to dispecink@example.org", "!Err 602 Chyba PosliStavovouZpravu : 28"};
    // Everything from the first trap line on must be exactly these three lines. The refusal is
    // logged once, however many times the mail is retried.
    const qsizetype first = hour.indexOf(trapLines[0]);
    ASSERT_GE(first, 0) << hour.join('\n').toStdString();
    EXPECT_EQ(hour.mid(first), trapLines) << "nothing more in an hour of refusals";
    // The queries rotate over four indexes and only index 0 holds the trap, so at least 720 / 4 =
    // 180 sends are expected.
    EXPECT_GE(script.notices.size(), std::size_t(kQueriesInAnHour / 4)) << "tried all along";
    EXPECT_EQ(exchange.simulator.model().record(1, 0).left(1), "I") << "the TRAP stays in the exchange";
    EXPECT_EQ(acknowledgementsOf(exchange, 0), 0);

    // The disk has room again: mailed once, emptied once, said once.
    script.sendResult = 0;
    const std::size_t tried = script.notices.size();
    // Once sending succeeds, record 1 index 0 is emptied.
    ASSERT_TRUE(waitFor([&]() { return exchange.simulator.model().record(1, 0).startsWith('\0'); }));
    const int queriesThen = trapQueries(exchange);
    // Eight more queries cover two full rotations, enough to show the emptied trap is not mailed
    // again.
    ASSERT_TRUE(waitFor([&]() { return trapQueries(exchange) >= queriesThen + 8; }));
    EXPECT_EQ(script.notices.size(), tried + 1);
    EXPECT_EQ(acknowledgementsOf(exchange, 0), 1);
    // Recovery adds only one more mail line, and no second error or success line.
    EXPECT_EQ(exchange.agent.logEntries().mid(first), trapLines + QStringList{trapLines[1]});
}

TEST(Mail602AgentTest, TheLibrarysReasonForAFailedStartComesBeforeTheStartLine)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    FixtureControl &script = *exchange.agent.mail.script;
    script.initResult = 3;
    FixtureControl::setText(script.health.initError, "no configuration file given");
    AgentServices &engine = exchange.start();
    const QStringList log = exchange.agent.logEntries();
    // The library's own reason is logged with its result code, right before the generic start
    // failure.
    const qsizetype reason =
        log.indexOf("!Err 602 Inicializace knihovny agentkv selhala (3): no configuration file given");
    ASSERT_GE(reason, 0) << log.join('\n').toStdString();
    EXPECT_EQ(log.value(reason + 1), "!Err Chyba při inicializaci Mail602");
    // The agent still reads the line numbers without mail, but its mailbox timer stays off.
    ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() > 0; }));
    EXPECT_FALSE(engine.pollingCycle().timerMSG().isEnabled());
}

TEST(Mail602AgentTest, TheMailboxTimerWatchesDeliveryAndLogsItsFailureAndReturnOnce)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    FixtureControl &script = *exchange.agent.mail.script;
    script.health.deliveryFailing = 1;
    FixtureControl::setText(script.health.lastDeliveryError, "/var/mail/dispecink: Read-only file system");
    exchange.start(sections("MSGInterval=20\r\nTrapInterval=0\r\n"));
    // Waits until the library's health has been queried the given number of further times.
    const auto pollsFromNow = [&](int more) {
        const int target = script.healthCalls + more;
        return waitFor([&]() { return script.healthCalls >= target; });
    };
    const auto logged = [&](const QString &line) { return exchange.agent.logEntries().count(line); };

    ASSERT_TRUE(pollsFromNow(5)) << "the mailbox timer asks";
    // Five polls of a failing delivery log the failure once.
    EXPECT_EQ(logged("!Err Doručování pošty selhává: /var/mail/dispecink: Read-only file system"), 1);
    script.health.deliveryFailing = 0;
    ASSERT_TRUE(pollsFromNow(5));
    EXPECT_EQ(logged("-OK- Doručování pošty obnoveno"), 1);
    // After recovery, the success line appears once and the failure is not logged again.
    EXPECT_EQ(logged("!Err Doručování pošty selhává: /var/mail/dispecink: Read-only file system"), 1);
}

TEST(Mail602AgentTest, LinkNoticesFollowTheOutageAndItsEnd)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    const QByteArray trapy = "[Trapy]\r\nAdresaPrijemce=dispecink@example.org\r\nTypAdresyPrijemce=I\r\n";
    AgentServices &engine = exchange.start(QByteArray(ExchangeAgentFixture::FastTimers) + trapy);
    FixtureControl &script = *exchange.agent.mail.script;
    // The timer is waited for, so the agent is already in its normal cycle before the exchange
    // goes silent.
    ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().timerUR().isRunning(); }));

    exchange.simulator.command(u"silent");
    ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().linkState() == LinkState::ExchangeDown; }));
    // One notice is mailed on the outage, with mark 1.
    ASSERT_EQ(script.notices.size(), 1u);
    EXPECT_EQ(text(script.notices[0].text), "Chyba komunikace s ústřednou");
    EXPECT_EQ(script.notices[0].mark, 1);
    exchange.simulator.command(u"resume");
    ASSERT_TRUE(waitFor([&]() { return script.notices.size() == 2; }));
    EXPECT_EQ(text(script.notices[1].text), "Obnovena komunikace s ústřednou");
    const QStringList log = exchange.agent.logEntries();
    // Each mail line directly follows the log line for the outage or for its end.
    EXPECT_EQ(log.indexOf("!Err Ústředna není dostupná") + 1,
              log.indexOf("Mail dispecink@example.org > Chyba komunikace s ústřednou"));
    EXPECT_EQ(log.indexOf("-OK- Obnova komunikace s ústřednou") + 1,
              log.indexOf("Mail dispecink@example.org > Obnovena komunikace s ústřednou"));
}

TEST(Mail602AgentTest, LibraryIsStoppedAtCloseAndEndedAfterThePort)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    AgentServices &engine = exchange.start();
    FixtureControl &script = *exchange.agent.mail.script;
    // Start sets the debug level, then initializes communication, and nothing else.
    EXPECT_EQ(script.calls, (Calls{"SetDebugLevel", "InicializaceKVKomunikace"}));
    script.calls.clear();

    engine.close();
    // close() only stops the library; deinitialization waits for shutDown().
    EXPECT_EQ(script.calls, (Calls{"ZastavAkci"}));
    script.calls.clear();
    bool portOpenAtTheEnd = true;
    // Records whether the port is still open at the moment the library is called during
    // shutDown().
    script.onCall = [&](const std::string &) { portOpenAtTheEnd = engine.commPack().IsOpen(); };
    engine.shutDown();
    EXPECT_EQ(script.calls, (Calls{"DeInicializaceKVKomunikace"}));
    EXPECT_FALSE(portOpenAtTheEnd);
    EXPECT_EQ(engine.mail(), nullptr) << "the bridge is freed, the library unloaded";
    // Resetting the engine here leaves the fixture's own teardown with no engine to shut down.
    exchange.agent.engine.reset();
}

TEST(Mail602AgentTest, WithoutAnEntryPointTheAgentRunsWithoutMail)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    // This fixture library lacks the PosliStavovouZpravu entry point.
    FixtureMail withoutSend("fixture_agentkv_without_send");
    // Agent.ini is written by hand because the agent is started through its environment, not
    // through exchange.start().
    exchange.agent.dir.write("Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() + "\r\n" +
                                              ExchangeAgentFixture::FastTimers);
    AgentEnvironment env = exchange.agent.environment();
    env.mailLibrary = withoutSend.path;
    AgentServices &engine = exchange.agent.start(env);
    ASSERT_TRUE(waitFor([&]() { return engine.data().LineCount() > 0; }));

    const QStringList log = exchange.agent.logEntries();
    const qsizetype missing = log.indexOf("!Err 602 V knihovně agentkv chybí vstupní bod PosliStavovouZpravu");
    ASSERT_GE(missing, 0);
    EXPECT_EQ(log[missing + 1], "!Err Chyba při inicializaci Mail602");
    EXPECT_FALSE(engine.pollingCycle().timerMSG().isEnabled());
    EXPECT_FALSE(engine.pollingCycle().timerSMS().isEnabled());
    exchange.agent.stop();
    // A missing entry point is found before any library function is called.
    EXPECT_TRUE(withoutSend.script->calls.empty()) << "no entry point is ever called";
}

}  // namespace
