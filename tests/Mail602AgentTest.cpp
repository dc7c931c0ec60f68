#include "common/Cp1250.h"
#include "mail602/Mail602.h"
#include "mailfixture/MailboxBuilder.h"
#include "support/LinkSupport.h"
#include "support/ExchangeAgentFixture.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Calls = std::vector<std::string>;

QByteArray sections(const QByteArray &timer)
{
    return QByteArray(ExchangeAgentFixture::FastTimers) + timer + "[Log]\r\nCom_PureIn=1\r\nCom_In=1\r\n";
}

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
    EXPECT_LT(log.indexOf("<602 Změny ve schránkách"), log.indexOf("<COM Zápis zpráv"));
    EXPECT_EQ(exchange.simulator.model().record(17, 0), message.mid(3));
}

TEST(Mail602AgentTest, TrapsAreMailedAndEmptiedInRotation)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"trap I dispecink@example.org|Porucha|Linka 21 nefunguje");
    exchange.simulator.command(u"trap X nikdo|nic|nic");
    exchange.simulator.command(QStringLiteral("trap Q %1|s|t").arg(QString(40, u'9')));
    FixtureControl &script = *exchange.agent.mail.script;
    script.sendResult = 9;  // the first try is refused
    exchange.start(sections("TrapInterval=20\r\nMSGInterval=0\r\n"));

    ASSERT_TRUE(waitFor([&]() { return !script.notices.empty(); }));
    ASSERT_TRUE(waitFor([&]() { return exchange.agent.logEntries().contains("!Err 602 Chyba PosliStavovouZpravu : 9"); }));
    EXPECT_FALSE(exchange.simulator.model().record(1, 0).startsWith('\0')) << "a refused TRAP stays";
    script.sendResult = 0;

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
        if (m.size() == 3 && m[0] == 0 && m[1] == 1)
            queried.push_back(m[2]);
        if (m.size() == 254 && m.startsWith(bytes("0101"))) {
            ++acknowledgements;
            EXPECT_EQ(m.mid(3), QByteArray(251, '\0'));
        }
    }
    ASSERT_GE(queried.size(), 5u);
    for (std::size_t k = 0; k < queried.size(); ++k)
        EXPECT_EQ(queried[k], int(k % 4)) << k;
    EXPECT_EQ(acknowledgements, 3) << "I, X and Q emptied; the refused try not";
}

TEST(Mail602AgentTest, LinkNoticesFollowTheOutageAndItsEnd)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    const QByteArray trapy = "[Trapy]\r\nAdresaPrijemce=dispecink@example.org\r\nTypAdresyPrijemce=I\r\n";
    AgentServices &engine = exchange.start(QByteArray(ExchangeAgentFixture::FastTimers) + trapy);
    FixtureControl &script = *exchange.agent.mail.script;
    ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().timerUR().isRunning(); }));

    exchange.simulator.command(u"silent");
    ASSERT_TRUE(waitFor([&]() { return engine.pollingCycle().linkState() == LinkState::ExchangeDown; }));
    ASSERT_EQ(script.notices.size(), 1u);
    EXPECT_EQ(text(script.notices[0].text), "Chyba komunikace s ústřednou");
    EXPECT_EQ(script.notices[0].mark, 1);
    exchange.simulator.command(u"resume");
    ASSERT_TRUE(waitFor([&]() { return script.notices.size() == 2; }));
    EXPECT_EQ(text(script.notices[1].text), "Obnovena komunikace s ústřednou");
    const QStringList log = exchange.agent.logEntries();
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
    EXPECT_EQ(script.calls, (Calls{"SetDebugLevel", "InicializaceKVKomunikace"}));
    script.calls.clear();

    engine.close();
    EXPECT_EQ(script.calls, (Calls{"ZastavAkci"}));
    script.calls.clear();
    bool portOpenAtTheEnd = true;
    script.onCall = [&](const std::string &) { portOpenAtTheEnd = engine.commPack().IsOpen(); };
    engine.shutDown();
    EXPECT_EQ(script.calls, (Calls{"DeInicializaceKVKomunikace"}));
    EXPECT_FALSE(portOpenAtTheEnd);
    EXPECT_EQ(engine.mail(), nullptr) << "the bridge is freed, the library unloaded";
    exchange.agent.engine.reset();
}

TEST(Mail602AgentTest, WithoutAnEntryPointTheAgentRunsWithoutMail)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    FixtureMail withoutSend("fixture_agentkv_without_send");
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
    EXPECT_TRUE(withoutSend.script->calls.empty()) << "no entry point is ever called";
}

}  // namespace
