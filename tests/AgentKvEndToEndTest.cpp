// The agent, the exchange simulator and our own mail library together, over
// a Maildir tree: messages reach the exchange's mailbox record, and a TRAP
// from the exchange arrives as a mail.
#include "agentkv/MaildirTree.h"
#include "support/ExchangeAgentFixture.h"
#include "support/LinkSupport.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace {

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

    exchange.agent.dir.write(
        "Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() + "\r\n" + ExchangeAgentFixture::FastTimers +
                         "MSGInterval=30\r\nTrapInterval=20\r\n[M602]\r\nCestaKeKonfiguraciMail602=" +
                         QByteArray::fromStdString(config.string()) +
                         "\r\nCestaKPracovnimuAdresari=" + QByteArray::fromStdString(root.string()) + "\r\n");
    AgentEnvironment env = exchange.agent.environment();
    env.mailLibrary = QStringLiteral(AGENTKV_LIBRARY);
    exchange.agent.start(env);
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

}  // namespace
