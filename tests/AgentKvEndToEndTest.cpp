// The agent, the exchange simulator and our own mail library together, over
// a Maildir tree: messages reach the exchange's mailbox record, a TRAP from
// the exchange arrives as a mail, and one no delivery can take is kept as a
// dead letter and emptied from the exchange.
#include "agentkv/MaildirTree.h"
#include "support/ExchangeAgentFixture.h"
#include "support/LinkSupport.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace {

// Starts the agent with our mail library, its configuration and its working
// folder, and the mail timers short enough for a test.
void startAgentOnAgentKv(ExchangeAgentFixture &exchange, const fs::path &config, const fs::path &root)
{
    exchange.agent.dir.write(
        "Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() + "\r\n" + ExchangeAgentFixture::FastTimers +
                         "MSGInterval=30\r\nTrapInterval=20\r\n[M602]\r\nCestaKeKonfiguraciMail602=" +
                         QByteArray::fromStdString(config.string()) +
                         "\r\nCestaKPracovnimuAdresari=" + QByteArray::fromStdString(root.string()) + "\r\n");
    AgentEnvironment env = exchange.agent.environment();
    env.mailLibrary = QStringLiteral(AGENTKV_LIBRARY);
    exchange.agent.start(env);
}

TEST(AgentKvEndToEnd, MaildirMessagesReachTheExchangeAndATrapArrivesAsMail)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"lines 21 22");
    exchange.simulator.command(u"trap L dispecink|Porucha|Linka 21 nefunguje");

    const fs::path root = exchange.agent.dir.path("mail").toStdString();
    Maildir recepce(root / "recepce");
    Maildir sklad(root / "sklad");
    recepce.deliver(mail::plain());
    recepce.deliver(mail::withAttachment("audio/wav"));
    sklad.deliver(mail::withAttachment("image/tiff"));
    const fs::path config = root / "agentkv.conf";
    writeFile(config, "[mailboxes]\nroot = " + root.string() +
                          "\nscan_interval_ms = 20\n"
                          "[user]\nname = Recepce\nnumber = 21\nmaildir = recepce\n"
                          "[user]\nname = Sklad\nnumber = 22\nmaildir = sklad\n"
                          "[delivery *]\nmethod = maildir\nmaildir = " +
                          (root / "outbox").string() + "\n");

    startAgentOnAgentKv(exchange, config, root);
    ASSERT_TRUE(exchange.agent.logEntries().contains("-OK- Inicializace Mail602")) << fileText(root / "agentkv.log");

    const auto counters = [&] { return exchange.simulator.model().record(17, 0); };
    EXPECT_TRUE(waitFor(
        [&] {
            return counters() == bytes(
                                     "01010000"
                                     "00000100");
        },
        20000))
        << counters().toHex().toStdString();
    recepce.deliver(mail::plain());
    EXPECT_TRUE(waitFor(
        [&] {
            return counters() == bytes(
                                     "02010000"
                                     "00000100");
        },
        20000))
        << counters().toHex().toStdString();

    const fs::path outbox = root / "outbox" / "new";
    ASSERT_TRUE(waitFor([&] { return fs::exists(outbox) && !fs::is_empty(outbox); }, 20000))
        << fileText(root / "agentkv.log");
    const std::string trapMail = fileText(fs::directory_iterator(outbox)->path());
    EXPECT_NE(trapMail.find("Subject: Porucha"), std::string::npos) << trapMail;
    EXPECT_NE(trapMail.find("Linka 21 nefunguje"), std::string::npos) << trapMail;
    EXPECT_NE(trapMail.find("X-Agentkv-Mark: 0x31"), std::string::npos) << trapMail;
    EXPECT_TRUE(exchange.simulator.model().record(1, 0).startsWith('\0')) << "the TRAP was emptied";
}

TEST(AgentKvEndToEnd, TrapsNoDeliveryTakesAreKeptAsDeadLettersAndEmptiedFromTheExchange)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"lines 21");
    // A fax TRAP with no delivery for faxes; a recipient line too long for
    // the record (read as none); a recipient that is no mail address.
    exchange.simulator.command(u"trap F fax@example.org|Fax|Linka 21");
    exchange.simulator.command(QStringLiteral("trap I %1@example.org|Dlouhy|Linka 21").arg(QString(40, u'r')));
    exchange.simulator.command(u"trap I dispecink|Neadresa|Linka 21");

    const fs::path root = exchange.agent.dir.path("mail").toStdString();
    Maildir recepce(root / "recepce");
    const fs::path config = root / "agentkv.conf";
    // SMTP for Internet addresses only; no server is asked, the routing refuses first.
    writeFile(config, "[mailboxes]\nroot = " + root.string() +
                          "\n[user]\nname = Recepce\nnumber = 21\nmaildir = recepce\n"
                          "[delivery I]\nmethod = smtp\nurl = smtp://127.0.0.1:9\n");
    startAgentOnAgentKv(exchange, config, root);
    ASSERT_TRUE(exchange.agent.logEntries().contains("-OK- Inicializace Mail602")) << fileText(root / "agentkv.log");

    const auto trapRecordsEmpty = [&] {
        for (int index = 0; index < 3; ++index)
            if (!exchange.simulator.model().record(1, index).startsWith('\0'))
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor(trapRecordsEmpty)) << exchange.agent.logEntries().join(u'\n').toStdString();
    const fs::path deadLetters = root / "undeliverable" / "new";
    ASSERT_TRUE(waitFor(
        [&] {
            return fs::exists(deadLetters) &&
                   std::distance(fs::directory_iterator(deadLetters), fs::directory_iterator()) == 3;
        },
        20000))
        << fileText(root / "agentkv.log");
    for (const auto &letter : fs::directory_iterator(deadLetters))
        EXPECT_EQ(fileText(letter.path()).rfind("X-Agentkv-Undeliverable: ", 0), 0u) << fileText(letter.path());
    EXPECT_TRUE(exchange.agent.logEntries().filter("Chyba PosliStavovouZpravu").isEmpty())
        << "a dead letter is no refusal";
}

}  // namespace
