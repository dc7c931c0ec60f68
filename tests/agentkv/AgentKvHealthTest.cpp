// StavKnihovny: the health record before, after and during a start, with real
// delivery failures (an SMTP server that is down, a read-only Maildir) and
// mailboxes that cannot be read.
#include "LibraryRun.h"
#include "MaildirTree.h"
#include "ReadOnlyFolder.h"
#include "SmtpServer.h"
#include "agentkv/Results.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

std::string deliveryConfig(const fs::path &root, const std::string &delivery)
{
    return "[user]\nnumber = 21\nmaildir = " + (root / "mail").string() +
           "\n[send]\nretry_min_ms = 20\nretry_max_ms = 100\n[delivery *]\n" + delivery;
}

bool recent(std::int64_t seconds)
{
    const std::int64_t now = std::time(nullptr);
    return seconds > now - 60 && seconds <= now + 1;
}

TEST(AgentKvHealth, TheRecordSaysWhyAStartFailedAndFillsNoMoreThanAskedFor)
{
    EXPECT_NE(StavKnihovny(nullptr), 0);
    AgentKvHealth tooSmall{};
    EXPECT_NE(StavKnihovny(&tooSmall), 0) << "structSize 0";

    LibraryRun run;
    EXPECT_NE(InicializaceKVKomunikace("", "", run.work().c_str(), ""), 0);
    AgentKvHealth failed = health();
    EXPECT_STREQ(failed.initError, "configuration: no configuration file given (CestaKeKonfiguraciMail602 is empty)");
    EXPECT_EQ(failed.spoolWaiting, -1);
    EXPECT_EQ(failed.deadLetters, -1);
    EXPECT_EQ(failed.backendReachable, AGENTKV_UNKNOWN);

    // A caller that knows a shorter record gets that much; the rest is not touched.
    AgentKvHealth older;
    std::memset(&older, 0x5a, sizeof older);
    older.structSize = offsetof(AgentKvHealth, spoolWaiting);
    ASSERT_EQ(StavKnihovny(&older), 0);
    EXPECT_EQ(older.structSize, offsetof(AgentKvHealth, spoolWaiting));
    EXPECT_STREQ(older.initError, failed.initError);
    EXPECT_EQ(older.spoolWaiting, 0x5a5a5a5a);

    ASSERT_EQ(run.start(deliveryConfig(run.root(), "method = maildir\nmaildir = out\n")), 0) << run.log();
    const AgentKvHealth started = health();
    EXPECT_STREQ(started.initError, "") << "a good start clears it";
    EXPECT_EQ(started.spoolWaiting, 0);
    EXPECT_EQ(started.deadLetters, 0);
    EXPECT_EQ(started.deliveryFailing, 0);
}

TEST(AgentKvHealth, ADownSmtpServerShowsAsABacklogAndAFailureUntilItReturns)
{
    LibraryRun run;
    SmtpServer smtp(run.root() / "received");
    ASSERT_EQ(run.start(deliveryConfig(run.root(), "url = " + smtp.url() + "\nstarttls = no\ntimeout_ms = 2000\n")), 0)
        << run.log();
    ASSERT_EQ(PosliStavovouZpravu("a@tarvo.example", 'I', "first", "t", 1), 0);
    ASSERT_EQ(PosliStavovouZpravu("a@tarvo.example", 'I', "second", "t", 1), 0);
    ASSERT_TRUE(eventually([] { return health().deliveryFailing == 1; })) << run.log();

    const AgentKvHealth down = health();
    EXPECT_EQ(down.spoolWaiting, 2);
    EXPECT_TRUE(recent(down.oldestWaitingSince)) << down.oldestWaitingSince;
    EXPECT_NE(std::string(down.lastDeliveryError).find("Couldn't connect to server"), std::string::npos)
        << down.lastDeliveryError;
    EXPECT_TRUE(recent(down.lastDeliveryErrorAt));
    EXPECT_EQ(down.lastDeliveryAt, 0) << "nothing was ever delivered";

    ASSERT_TRUE(smtp.start());
    ASSERT_TRUE(eventually([] { return health().spoolWaiting == 0; })) << run.log();
    const AgentKvHealth back = health();
    EXPECT_EQ(back.deliveryFailing, 0);
    EXPECT_EQ(back.oldestWaitingSince, 0);
    EXPECT_TRUE(recent(back.lastDeliveryAt));
    // The last error stays for the record (a retry while the server was
    // down may have written it again, with another time in its text).
    EXPECT_NE(std::string(back.lastDeliveryError).find("Couldn't connect to server"), std::string::npos)
        << back.lastDeliveryError;
    EXPECT_GE(back.lastDeliveryErrorAt, down.lastDeliveryErrorAt);
    EXPECT_NE(run.log().find("delivery by [delivery *] works again"), std::string::npos) << run.log();
    EXPECT_EQ(smtp.received().size(), 2u);
}

TEST(AgentKvHealth, AReadOnlyMaildirTargetFailsWithTheSystemsReason)
{
    LibraryRun run;
    const ReadOnlyFolder readOnly(run.root() / "var-mail");
    if (!readOnly.error().empty())
        GTEST_SKIP() << "cannot make a folder read-only here: " << readOnly.error();
    ASSERT_EQ(run.start(deliveryConfig(run.root(),
                  "method = maildir\nmaildir = " + (run.root() / "var-mail" / "dispecink").string() + "\n")),
        0)
        << run.log();
    ASSERT_EQ(PosliStavovouZpravu("dispecink@example.cz", 'I', "Porucha", "Linka 21", 0x31), 0);

    ASSERT_TRUE(eventually([] { return health().deliveryFailing == 1; })) << run.log();
    const AgentKvHealth failing = health();
    EXPECT_NE(std::string(failing.lastDeliveryError).find("Read-only file system"), std::string::npos)
        << failing.lastDeliveryError;
    EXPECT_EQ(failing.spoolWaiting, 1) << "the message waits in the spool";
    EXPECT_NE(run.log().find("Read-only file system"), std::string::npos) << run.log();
}

TEST(AgentKvHealth, TheScanSaysWhetherItReadEveryMailboxAndWhyNot)
{
    LibraryRun run;
    Maildir recepce(run.root() / "mail" / "recepce");
    ASSERT_EQ(run.start("[mailboxes]\nroot = " + (run.root() / "mail").string() +
                        "\nscan_interval_ms = 10\n[user]\nnumber = 21\nmaildir = recepce\n"
                        "[user]\nnumber = 22\nmaildir = sklad\n"),
        0)
        << run.log();
    ASSERT_TRUE(LibraryRun::scanned());
    const AgentKvHealth missing = health();
    EXPECT_EQ(missing.backendReachable, 0);
    EXPECT_NE(std::string(missing.scanError).find("sklad"), std::string::npos) << missing.scanError;
    EXPECT_NE(std::string(missing.scanError).find("No such file or directory"), std::string::npos) << missing.scanError;
    EXPECT_TRUE(recent(missing.lastScanAt));
    EXPECT_GE(missing.lastScanMs, 0);

    Maildir sklad(run.root() / "mail" / "sklad");
    ASSERT_TRUE(LibraryRun::scanned());
    EXPECT_EQ(health().backendReachable, 1);
    EXPECT_STREQ(health().scanError, "");
}

}  // namespace
