/*
 * Unit tests for AccountingDownload storing exchange replies in a file in a temporary directory.
 * They cover the order and bytes stored, empty replies, a file locked elsewhere, a missing file or
 * directory, a full disk, which repeated answers are kept and the request byte that follows. They
 * also check that a line is stored before it is logged or listed, and that AccountingLines keeps
 * the newest 201.
 */
#include "accounting/AccountingDownload.h"
#include "core/AgentSettings.h"
#include "data/Data.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Wraps a line as an exchange reply: one NUL byte, then the line.
QByteArray reply(const QByteArray &line)
{
    return QByteArray(1, '\0') + line;
}

class AccountingTest : public ::testing::Test {
protected:
    AccountingTest() { settings.UctFile = dir.path("DATA.NEW"); }

    TempDir dir;
    AgentSettings settings;
    RecordingLog log{settings.logFlags};
    TData data;
    AccountingDownload download{settings, log, data};
};

// The file gets each line's bytes unchanged plus CRLF. lines numbers them from 0, so after two
// lines FirstLineNumber is 0 and NextLineNumber is 2.
TEST_F(AccountingTest, LinesLandInTheFileInOrderAsTheExchangeSentThem)
{
    download.HandleAccountingReply(reply("0001 12:00 123 \x9a"));
    download.HandleAccountingReply(reply("0002 12:01 124"));
    EXPECT_EQ(dir.read("DATA.NEW"), QByteArray("0001 12:00 123 \x9a\r\n0002 12:01 124\r\n"));
    EXPECT_EQ(log.lines, (QStringList{"<COM 0001 12:00 123 š", "<COM 0002 12:01 124"}));
    EXPECT_EQ(download.lines.FirstLineNumber, 0);
    EXPECT_EQ(download.lines.NextLineNumber, 2);
    EXPECT_EQ(download.lines.line(1), "0002 12:01 124");
    EXPECT_FALSE(data.RepeatAccounting);
}

// An empty reply, with or without its NUL byte, is logged but neither stored nor listed. With both
// input log flags off, neither the empty reply nor "x" adds a log line, yet "x" is still stored
// and listed.
TEST_F(AccountingTest, EmptyReplyChangesNothing)
{
    for (const QByteArray &empty : {QByteArray(1, '\0'), QByteArray()})
        download.HandleAccountingReply(empty);
    EXPECT_EQ(log.lines, (QStringList{"<COM Prázdný účtovací řádek", "<COM Prázdný účtovací řádek"}));
    settings.logFlags.Com_PureIn = false;
    settings.logFlags.Com_In = false;
    download.HandleAccountingReply(QByteArray(1, '\0'));
    download.HandleAccountingReply(reply("x"));
    EXPECT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(download.lines.NextLineNumber == 1);
    EXPECT_EQ(dir.read("DATA.NEW"), "x\r\n");
}

// A lock held through another descriptor makes the agent's lock fail without waiting. The line is
// not stored or listed, and the next request is a repeat (5). Repeats that fail the same way add
// no further error lines.
TEST_F(AccountingTest, LineHeldByAnotherProgramIsFetchedAgainStoredAndListedOnce)
{
    dir.write("DATA.NEW", "old\r\n");
    // A lock on a second open file, as another program's would be.
    const int other = ::open(QFile::encodeName(dir.path("DATA.NEW")).constData(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    download.HandleAccountingReply(reply("line 1"));
    EXPECT_TRUE(data.RepeatAccounting);
    EXPECT_EQ(data.BuildAccountingRequest(), QByteArray(1, '\5'));
    EXPECT_EQ(dir.read("DATA.NEW"), "old\r\n");
    EXPECT_EQ(download.lines.NextLineNumber, 0) << "no client gets a line that is not stored";
    // Every repeat fails the same way: still the one error line.
    download.HandleAccountingReply(reply("line 1"), true);
    EXPECT_EQ(log.takeLines(), QStringList{"!Err Chyba ukládání účtovacího řádku do " + settings.UctFile +
                                           ": lock: Resource temporarily unavailable"});

    ::close(other);
    // With the lock gone, the repeat is stored, the request byte returns to 4, and recovery is
    // logged before the line itself.
    download.HandleAccountingReply(reply("line 1"), true);
    EXPECT_FALSE(data.RepeatAccounting);
    EXPECT_EQ(data.BuildAccountingRequest(), QByteArray(1, '\4'));
    EXPECT_EQ(dir.read("DATA.NEW"), "old\r\nline 1\r\n");
    EXPECT_EQ(download.lines.NextLineNumber, 1);
    EXPECT_EQ(log.takeLines(), (QStringList{"-OK- Účtovací řádek opět uložen do " + settings.UctFile, "<COM line 1"}));
}

// A removed file is created again. A missing directory, or a device in the file's place, leaves
// the line unstored and asks for a repeat.
TEST_F(AccountingTest, RemovedFileIsCreatedAgainAndMissingDirectoryFails)
{
    download.HandleAccountingReply(reply("a"));
    QFile::remove(dir.path("DATA.NEW"));
    download.HandleAccountingReply(reply("b"));
    EXPECT_EQ(dir.read("DATA.NEW"), "b\r\n");

    settings.UctFile = dir.path("missing/DATA.NEW");
    download.HandleAccountingReply(reply("c"));
    EXPECT_TRUE(data.RepeatAccounting);

    // A device is no accounting file: nothing it swallows is stored.
    data.RepeatAccounting = false;
    settings.UctFile = QStringLiteral("/dev/null");
    download.HandleAccountingReply(reply("d"));
    EXPECT_TRUE(data.RepeatAccounting);
}

// The file holds 12 bytes, and the new line with CRLF would bring it to 46, past the 20-byte
// limit. The file keeps exactly its 12 bytes and the line is asked for again.
TEST_F(AccountingTest, FullDiskLeavesNoPartialLine)
{
    dir.write("DATA.NEW", "0123456789\r\n");
    {
        const FileSizeLimit fullDisk(20);
        download.HandleAccountingReply(reply("a line longer than the room left"));
    }

    EXPECT_TRUE(data.RepeatAccounting);
    EXPECT_EQ(dir.read("DATA.NEW"), "0123456789\r\n");
}

// Each case: the answers in order (R marks one to RepUCT), what the file then holds.
TEST_F(AccountingTest, RepeatedAnswerIsStoredUnlessItIsTheLineStoredLast)
{
    // A repeated answer is dropped only when it equals the line stored last. In the late-answer
    // case "a" and "b" are stored, and the repeated "b" equals the last line, so it is dropped.
    // Two identical lines not marked as repeats are both kept.
    const struct {
        const char *name;
        std::vector<std::pair<QByteArray, bool>> answers;
        QByteArray file;
    } cases[] = {
        {"exchange never saw the request", {{"a", false}, {"a", true}}, "a\r\n"},
        {"line handed out but its answer lost", {{"a", false}, {"b", true}}, "a\r\nb\r\n"},
        {"late answer and the repeat both arrive", {{"a", false}, {"b", false}, {"b", true}}, "a\r\nb\r\n"},
        {"two byte-identical lines really handed out", {{"a", false}, {"a", false}}, "a\r\na\r\n"},
        {"first repeat without any line stored", {{"a", true}, {"a", true}}, "a\r\n"},
    };
    for (const auto &c : cases) {
        TempDir caseDir;
        settings.UctFile = caseDir.path("DATA.NEW");
        // Each case gets a new download and a new file, so no last line carries over.
        AccountingDownload fresh{settings, log, data};
        for (const auto &[line, repeated] : c.answers) {
            fresh.requestSent();
            fresh.HandleAccountingReply(reply(line), repeated);
            EXPECT_FALSE(data.RepeatAccounting) << c.name;
        }
        EXPECT_EQ(caseDir.read("DATA.NEW"), c.file) << c.name;
        EXPECT_EQ(fresh.lines.NextLineNumber, c.file.count('\n')) << c.name << ": listed once each";
    }
}

// A request sent without an answer may have had a line handed out, so the next request is a
// repeat. An empty answer to it shows the exchange holds nothing, and the plain request returns.
TEST_F(AccountingTest, UnansweredRequestMakesTheNextOneRepUct)
{
    download.requestSent();
    EXPECT_EQ(data.BuildAccountingRequest(), QByteArray(1, '\5')) << "no answer yet: a line may be out";
    download.HandleAccountingReply(QByteArray(1, '\0'), true);
    EXPECT_EQ(data.BuildAccountingRequest(), QByteArray(1, '\4')) << "the exchange holds no line";
    download.requestSent();
    download.HandleAccountingReply(reply("a"));
    EXPECT_EQ(data.BuildAccountingRequest(), QByteArray(1, '\4'));
}

TEST_F(AccountingTest, LineIsStoredBeforeItIsLoggedOrListed)
{
    settings.UctFile = dir.path("missing/DATA.NEW");
    download.HandleAccountingReply(reply("a"));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.front().startsWith("!Err Chyba ukládání účtovacího řádku do " + settings.UctFile + ": open: "))
        << log.lines.front().toStdString();
    EXPECT_TRUE(download.lines.isEmpty());
}

// After 250 lines only the newest 201 are kept, so 250 - 201 = 49 is the first number held.
TEST(AccountingLinesTest, HoldsTheNewest201)
{
    AccountingLines lines;
    for (int number = 0; number < 250; ++number)
        lines.append(QByteArray::number(number));
    EXPECT_EQ(lines.FirstLineNumber, 49);
    EXPECT_EQ(lines.NextLineNumber, 250);
    EXPECT_EQ(lines.line(49), "49");
    EXPECT_EQ(lines.line(249), "249");
}

}  // namespace
