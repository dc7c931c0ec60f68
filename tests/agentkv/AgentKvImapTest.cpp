// The library's IMAP back end against a real Dovecot started by the test:
// counting, seen messages, UIDVALIDITY changes, and a server that does not
// answer while the entry points still do.
#include "ImapServer.h"
#include "LibraryRun.h"
#include "MaildirTree.h"

#include <gtest/gtest.h>

namespace {

std::string imapConfig(const std::string &url, int scanIntervalMs)
{
    return "[mailboxes]\nbackend = imap\nurl = " + url +
           "\nstarttls = no\ntimeout_ms = 60000\nscan_interval_ms = " + std::to_string(scanIntervalMs) +
           "\n[user]\nname = Recepce\nnumber = 21\naccount = recepce\n"
           "[user]\nname = Sklad\nnumber = 22\naccount = recepce\nfolder = Sklad\n"
           "[kinds]\nrule = H type audio/*\nrule = F type image/tiff\nrule = F header X-Fax\n";
}

class ImapMailboxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(imap.start()) << fileText(run.root() / "dovecot" / "dovecot.log");
        ASSERT_TRUE(imap.command("CREATE Sklad").first);
    }

    void start(int scanIntervalMs)
    {
        ASSERT_EQ(run.start(imapConfig(imap.url(), scanIntervalMs), "", "tajne"), 0) << run.log();
    }

    LibraryRun run;
    ImapServer imap{run.root() / "dovecot"};
};

TEST_F(ImapMailboxes, CountsUnseenMessagesByKindAndReportsSeenOnesAsGone)
{
    ASSERT_TRUE(imap.append("INBOX", mail::withAttachment("audio/wav")));
    ASSERT_TRUE(imap.append("INBOX", mail::plain()));
    ASSERT_TRUE(imap.append("Sklad", mail::plain("X-Fax: 1\n")));
    ASSERT_TRUE(imap.append("Sklad", mail::singlePart("image/tiff")));
    ASSERT_TRUE(imap.append("Sklad", mail::plain()));
    ASSERT_TRUE(imap.command("UID STORE 3 +FLAGS (\\Deleted)", "Sklad").first);
    start(20);
    ASSERT_TRUE(LibraryRun::scanned()) << run.log();

    const std::vector<SeenRecord> full = readMailboxes(AGENTKV_READ_ALL);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[0].net('H'), 1);
    EXPECT_EQ(full[0].net('T'), 1);
    ASSERT_EQ(full[1].groups.size(), 1u) << "a deleted message does not count";
    EXPECT_EQ(full[1].groups[0].kind, 'F');
    EXPECT_EQ(full[1].groups[0].count, 2u);
    EXPECT_NE(full[0].group('T')->entries[0].id, full[1].group('F')->entries[0].id)
        << "UIDs repeat between folders, our identifiers do not";

    ASSERT_TRUE(imap.command("UID STORE 2 +FLAGS (\\Seen)", "INBOX").first);
    ASSERT_TRUE(imap.append("INBOX", mail::singlePart("audio/mpeg")));
    ASSERT_TRUE(LibraryRun::scanned());
    const std::vector<SeenRecord> changes = readMailboxes(AGENTKV_READ_CHANGES);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, "Recepce");
    EXPECT_EQ(changes[0].net('T'), -1);
    EXPECT_EQ(changes[0].net('H'), 1);
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
}

TEST_F(ImapMailboxes, ANewUidValidityMakesTheMailboxBeReadInFull)
{
    ASSERT_TRUE(imap.append("Sklad", mail::plain()));
    start(1000);
    ASSERT_TRUE(LibraryRun::scanned()) << run.log();
    readMailboxes(AGENTKV_READ_ALL);

    // Between two scans: the folder made anew gets a new UIDVALIDITY and
    // its message the UID the old one had.
    const std::uint64_t passes = agentkv::scanPasses();
    ASSERT_TRUE(eventually([&] { return agentkv::scanPasses() > passes; }));
    ASSERT_TRUE(imap.command("DELETE Sklad").first);
    ASSERT_TRUE(imap.command("CREATE Sklad").first);
    ASSERT_TRUE(imap.append("Sklad", mail::singlePart("image/tiff")));
    ASSERT_TRUE(LibraryRun::scanned());

    const Resync resync = changesWithFullReread();
    ASSERT_EQ(resync.changes.size(), 1u);
    EXPECT_EQ(resync.changes[0].name, "Sklad");
    EXPECT_EQ(resync.changes[0].status, AGENTKV_STATUS_SYNC_ERROR);
    ASSERT_EQ(resync.again.size(), 1u);
    ASSERT_EQ(resync.again[0].groups.size(), 1u);
    EXPECT_EQ(resync.again[0].groups[0].kind, 'F');
    EXPECT_EQ(resync.again[0].net('F'), 1);
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
}

TEST(ImapUnreachable, EntryPointsAnswerWhileTheServerDoesNot)
{
    // A server that takes the connection and never says a word.
    int port = 0;
    const int silent = bench::listenOnLoopback(8, port);
    ASSERT_GE(silent, 0);

    LibraryRun run;
    ASSERT_EQ(run.start(imapConfig("imap://127.0.0.1:" + std::to_string(port), 20), "", "x"), 0);
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
    const std::vector<SeenRecord> full = readMailboxes(AGENTKV_READ_ALL);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_TRUE(full[0].groups.empty() && full[1].groups.empty());
    EXPECT_EQ(ZastavAkci(), 0);
    EXPECT_EQ(DeInicializaceKVKomunikace(), 0) << "the scan in flight gives up";
    close(silent);

    // And one where nothing listens: the mailbox cannot be read, and says so.
    ASSERT_EQ(run.start(imapConfig("imap://127.0.0.1:" + std::to_string(freeLoopbackPort()), 20), "", "x"), 0);
    EXPECT_TRUE(eventually([&] { return run.log().find("cannot be read") != std::string::npos; })) << run.log();
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
}

}  // namespace
