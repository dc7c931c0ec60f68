// The library's mailbox side through its entry points, on Maildir trees:
// full and changes-only reads, confirmations, lost mailboxes and kinds.
#include "LibraryRun.h"
#include "MaildirTree.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::string configFor(const fs::path &root, const std::vector<std::string> &users)
{
    std::string text = "[mailboxes]\nroot = " + (root / "mail").string() + "\nscan_interval_ms = 10\n";
    for (std::size_t i = 0; i < users.size(); ++i)
        text +=
            "[user]\nname = " + users[i] + "\nnumber = " + std::to_string(21 + i) + "\nmaildir = " + users[i] + "\n";
    text += "[kinds]\nrule = H type audio/*\nrule = F type image/tiff\nrule = F header X-Fax\n";
    return text;
}

class MaildirMailboxes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run.start(configFor(run.root(), {"Recepce", "Sklad"})), 0) << run.log(); }

    std::vector<SeenRecord> changesAfterScan(bool confirm = true)
    {
        EXPECT_TRUE(LibraryRun::scanned());
        return readMailboxes(AGENTKV_READ_CHANGES, confirm);
    }

    LibraryRun run;
    Maildir recepce{run.root() / "mail" / "Recepce"};
    Maildir sklad{run.root() / "mail" / "Sklad"};
};

TEST_F(MaildirMailboxes, FullReadListsEveryUserWithTheMessagesThatCountByKind)
{
    recepce.deliver(mail::withAttachment("audio/wav"));
    recepce.flag(recepce.deliver(mail::withAttachment("image/tiff")), "");
    recepce.deliver(mail::plain());
    recepce.flag(recepce.deliver(mail::plain()), "S");
    recepce.flag(recepce.deliver(mail::plain()), "T");
    recepce.flag(recepce.deliver(mail::plain()), "FR");  // flagged and replied, still unread
    sklad.deliver(mail::plain("X-Fax: 1\n"));
    ASSERT_TRUE(LibraryRun::scanned());

    const std::vector<SeenRecord> records = readMailboxes(AGENTKV_READ_ALL);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "Recepce");
    EXPECT_EQ(records[0].number, "21");
    EXPECT_EQ(records[0].status, 0);
    ASSERT_TRUE(records[0].group('H') && records[0].group('F') && records[0].group('T'));
    EXPECT_EQ(records[0].group('H')->count, 1u);
    EXPECT_EQ(records[0].group('F')->count, 1u);
    EXPECT_EQ(records[0].group('T')->count, 2u);
    EXPECT_EQ(records[0].group('T')->entries.size(), 2u);
    EXPECT_EQ(records[1].number, "22");
    ASSERT_EQ(records[1].groups.size(), 1u);
    EXPECT_EQ(records[1].groups[0].kind, 'F');

    std::set<std::uint32_t> ids;
    std::size_t entries = 0;
    for (const SeenRecord &record : records)
        for (const SeenGroup &group : record.groups)
            for (const SeenEntry &entry : group.entries) {
                EXPECT_EQ(entry.flags & AGENTKV_FLAGS_GONE, 0u);
                ids.insert(entry.id);
                ++entries;
            }
    EXPECT_EQ(ids.size(), entries) << "identifiers are unique across users";
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
}

TEST_F(MaildirMailboxes, ChangesOnlyReportsNewAsClearAndSeenOrRemovedAsFlagged)
{
    const std::string voice = recepce.deliver(mail::singlePart("audio/mpeg"));
    const std::string fax = recepce.deliver(mail::singlePart("image/tiff"));
    sklad.deliver(mail::plain());
    ASSERT_TRUE(LibraryRun::scanned());
    readMailboxes(AGENTKV_READ_ALL);
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);

    recepce.deliver(mail::plain());
    recepce.flag(voice, "S");
    recepce.remove(fax);
    ASSERT_TRUE(LibraryRun::scanned());
    EXPECT_NE(RychlyTestZmenVeSchrankach(), 0);
    const std::vector<SeenRecord> changes = readMailboxes(AGENTKV_READ_CHANGES);
    ASSERT_EQ(changes.size(), 1u) << "Sklad did not change";
    EXPECT_EQ(changes[0].name, "Recepce");
    EXPECT_EQ(changes[0].net('T'), 1);
    EXPECT_EQ(changes[0].net('H'), -1);
    EXPECT_EQ(changes[0].net('F'), -1);

    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
    EXPECT_TRUE(readMailboxes(AGENTKV_READ_CHANGES).empty());
}

TEST_F(MaildirMailboxes, UnconfirmedChangesAreReportedAgainWithNewerOnes)
{
    ASSERT_TRUE(LibraryRun::scanned());
    readMailboxes(AGENTKV_READ_ALL);
    recepce.deliver(mail::plain());

    const std::vector<SeenRecord> first = changesAfterScan(false);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].net('T'), 1);
    const std::uint32_t id = first[0].group('T')->entries[0].id;

    sklad.deliver(mail::plain());
    const std::vector<SeenRecord> again = changesAfterScan(true);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].group('T')->entries[0].id, id) << "the same message keeps its identifier";
    EXPECT_EQ(again[1].net('T'), 1);
    EXPECT_NE(first[0].record->name[0], '\0') << "the unconfirmed list stays readable";

    EXPECT_TRUE(changesAfterScan().empty());
}

TEST_F(MaildirMailboxes, AMailboxFoundAgainAfterItWasLostIsReadInFull)
{
    recepce.deliver(mail::plain());
    ASSERT_TRUE(LibraryRun::scanned());
    readMailboxes(AGENTKV_READ_ALL);

    const fs::path away = run.root() / "away";
    fs::rename(recepce.path(), away);
    ASSERT_TRUE(LibraryRun::scanned());
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0) << "a lost mailbox keeps its last state";
    fs::rename(away, recepce.path());
    recepce.deliver(mail::singlePart("audio/ogg"));

    ASSERT_TRUE(LibraryRun::scanned());
    const Resync resync = changesWithFullReread();
    ASSERT_EQ(resync.changes.size(), 1u);
    EXPECT_EQ(resync.changes[0].status, AGENTKV_STATUS_SYNC_ERROR);
    ASSERT_EQ(resync.again.size(), 1u);
    EXPECT_EQ(resync.again[0].status, 0);
    EXPECT_EQ(resync.again[0].number, "21");
    EXPECT_EQ(resync.again[0].net('T'), 1);
    EXPECT_EQ(resync.again[0].net('H'), 1);

    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
    EXPECT_NE(run.log().find("cannot be read"), std::string::npos) << run.log();
}

TEST_F(MaildirMailboxes, HostileFilesCountAsTextAndNeverStopTheScan)
{
    writeFile(recepce.path() / "new" / "garbage", std::string("\0\xff\x01--\n\n\n--", 10));
    writeFile(recepce.path() / "new" / "empty", "");
    writeFile(recepce.path() / "new" / "headers-only", "Content-Type: multipart/mixed; boundary=\"x\"\n");
    fs::create_directories(recepce.path() / "new" / "a-folder");
    ASSERT_EQ(mkfifo((recepce.path() / "new" / "a-fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", recepce.path() / "new" / "a-link");
    sklad.deliver(mail::singlePart("audio/basic"));
    ASSERT_TRUE(LibraryRun::scanned());

    const std::vector<SeenRecord> records = readMailboxes(AGENTKV_READ_ALL);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].groups.size(), 1u);
    EXPECT_EQ(records[0].groups[0].kind, 'T');
    EXPECT_EQ(records[0].groups[0].count, 5u) << "every file but the folder is a message";
    EXPECT_EQ(records[1].net('H'), 1);
}

TEST(MaildirKinds, MessagesBeyondTheReadersLimitsCountAsTextWithOneLogLineEach)
{
    // Each would be a voice message if it were read to its end.
    std::string manyParts = "Content-Type: multipart/mixed; boundary=p\n\n";
    for (int i = 0; i < 20000; ++i)
        manyParts += "--p\n\n.\n";
    manyParts += "--p\nContent-Type: audio/wav\n\n--p--\n";
    std::string deep;
    for (int i = 0; i < 1000; ++i)
        deep +=
            "Content-Type: multipart/mixed; boundary=\"d" + std::to_string(i) + "\"\n\n--d" + std::to_string(i) + "\n";
    deep += "Content-Type: audio/wav\n\n";
    const std::string bigHeader = "X-Padding: " + std::string(1 << 20, 'x') + "\n" + mail::singlePart("audio/wav");
    const struct {
        std::string message;
        const char *logged;
    } cases[] = {
        {manyParts, "has more than 1000 MIME parts; it counts as kind T"},
        {deep, "has MIME parts nested more than 32 deep; it counts as kind T"},
        {bigHeader, "has a header block larger than 65536 bytes; it counts as kind T"},
    };
    LibraryRun run;
    ASSERT_EQ(run.start(configFor(run.root(), {"Recepce"})), 0) << run.log();
    Maildir recepce(run.root() / "mail" / "Recepce");
    for (const auto &c : cases)
        recepce.deliver(c.message);
    recepce.deliver(mail::singlePart("audio/wav"));
    ASSERT_TRUE(LibraryRun::scanned());
    recepce.deliver(mail::plain());
    ASSERT_TRUE(LibraryRun::scanned());

    const std::vector<SeenRecord> records = readMailboxes(AGENTKV_READ_ALL);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].net('T'), 4);
    EXPECT_EQ(records[0].net('H'), 1) << "the honest voice message";
    const std::string log = run.log();
    for (const auto &c : cases) {
        const std::size_t first = log.find(c.logged);
        EXPECT_NE(first, std::string::npos) << c.logged << " in:\n" << log;
        EXPECT_EQ(log.find(c.logged, first + 1), std::string::npos) << "once, not at every scan";
    }
}

TEST(MaildirKinds, TheFirstMatchingRuleDecidesTheKind)
{
    struct Case {
        const char *what;
        std::string message;
        char kind;
    } cases[] = {
        {"voice attachment", mail::withAttachment("audio/x-wav"), 'H'},
        {"voice only", mail::singlePart("Audio/MPEG"), 'H'},
        {"fax attachment", mail::withAttachment("image/tiff"), 'F'},
        {"fax by header", mail::plain("X-Fax: yes\n"), 'F'},
        {"plain text", mail::plain(), 'T'},
        {"picture", mail::withAttachment("image/png"), 'T'},
        {"voice before fax", mail::withAttachment("audio/wav").insert(0, "X-Fax: 1\n"), 'H'},
    };
    LibraryRun run;
    std::vector<std::string> users;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        users.push_back(std::string("u").append(std::to_string(i)));  // not "u" + ...: GCC 12 -Wrestrict at -O3
    ASSERT_EQ(run.start(configFor(run.root(), users)), 0) << run.log();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        Maildir(run.root() / "mail" / users[i]).deliver(cases[i].message);
    ASSERT_TRUE(LibraryRun::scanned());

    const std::vector<SeenRecord> records = readMailboxes(AGENTKV_READ_ALL);
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(records[i].groups.size(), 1u) << cases[i].what;
        EXPECT_EQ(records[i].groups[0].kind, cases[i].kind) << cases[i].what;
    }
}

TEST(MaildirStart, ReadsBeforeStartOrWithBadArgumentsFailWithoutCrashing)
{
    ReadRequest request{};
    request.mode = AGENTKV_READ_ALL;
    MailboxRecord *list = nullptr;
    EXPECT_NE(NactiZmenyVeSchrankach(&list, &request), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(RychlyTestZmenVeSchrankach(), 0);
    EXPECT_NE(NactiZmenyVeSchrankach(nullptr, &request), 0);
    EXPECT_EQ(PotvrdPreneseniZmenVeSchrankach(nullptr), 0);

    LibraryRun run;
    ASSERT_EQ(run.start(configFor(run.root(), {"Recepce"})), 0) << run.log();
    request.mode = 7;
    EXPECT_NE(NactiZmenyVeSchrankach(&list, &request), 0);
    MailboxRecord stranger{};
    MailboxRecord *again = &stranger;
    EXPECT_NE(NactiZmenyVeSchrance(&again, &request, &stranger), 0) << "a record that is none of ours";
    PotvrdPreneseniZmenVeSchrance(&again);
}

}  // namespace
