/*
 * Checks the accounting journal's encoding and the start-up check that compares a journal left by
 * an earlier run with the accounting file. storedBefore plays an earlier agent with its own TData.
 * crashWhileStoring hooks appendExclusively so the journal names a pending line, then stops.
 * startUp runs checkJournal and takes what it logged. The file's final bytes then show whether any
 * line was lost or stored twice.
 */
#include "accounting/AccountingJournal.h"
#include "accounting/AccountingDownload.h"
#include "core/AgentSettings.h"
#include "data/Data.h"
#include "platform/DurableReplace.h"
#include "platform/ExclusiveAppend.h"
#include "support/DamagedCopies.h"
#include "support/QtPrinters.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Bytes no text format may trip over: line ends, NUL, code page 1250 letters.
const QByteArray kHostileLine("12:00 \r\n\0 \x9a\xff end", 16);

// Every byte of last must survive the round trip, including the NUL that the explicit length 16
// keeps in kHostileLine. Each damaged copy, and any input one byte over MaxBytes, must be refused.
TEST(AccountingJournalTest, RoundTripsAnyBytesAndRefusesEveryTornOrEditedCopy)
{
    AccountingJournal journal;
    journal.last = kHostileLine;
    journal.pending = AccountingJournal::Pending{"next", FileSpot{2049, 1234567, 99}};
    const QByteArray encoded = journal.encode();

    QString reason;
    const auto decoded = AccountingJournal::decode(encoded, &reason);
    ASSERT_TRUE(decoded) << reason.toStdString();
    EXPECT_EQ(decoded->last, kHostileLine);
    ASSERT_TRUE(decoded->pending);
    EXPECT_EQ(decoded->pending->line, "next");
    EXPECT_EQ(decoded->pending->spot.inode, 1234567u);
    EXPECT_EQ(decoded->pending->spot.offset, 99);

    for (const QByteArray &damaged : damagedCopies(encoded))
        EXPECT_FALSE(AccountingJournal::decode(damaged, &reason)) << damaged.toHex().toStdString();
    EXPECT_FALSE(AccountingJournal::decode(QByteArray(AccountingJournal::MaxBytes + 1, 'x'), &reason));
    EXPECT_EQ(AccountingJournal().encode(), AccountingJournal::decode(AccountingJournal().encode(), &reason)->encode());
}

class JournalStartUpTest : public ::testing::Test {
protected:
    // download is built before this body runs, yet it stores into DATA.NEW, so it must read
    // UctFile from settings each time it acts.
    JournalStartUpTest() { settings.UctFile = dir.path("DATA.NEW"); }

    QString journalPath() const { return AccountingJournal::pathFor(settings.UctFile); }

    // An agent that stored these lines, then ended; a new one starts.
    void storedBefore(std::initializer_list<QByteArray> stored)
    {
        TData before;
        // Its own TData keeps the earlier run's repeat flag apart, while the shared settings give
        // it the same file and journal.
        AccountingDownload first{settings, log, before};
        for (const QByteArray &line : stored)
            first.HandleAccountingReply(QByteArray(1, '\0') + line);
        log.lines.clear();
    }

    // A crash in the middle of storing line: after the journal named it,
    // with or without the line in the file.
    void crashWhileStoring(const QByteArray &line, bool lineWritten)
    {
        // appendExclusively calls this with the spot the line will take. It adds that spot as
        // pending to the journal storedBefore left and replaces the journal durably. Returning
        // lineWritten separates the two crash cases: false leaves a journal naming a line the file
        // lacks.
        const auto intent = [&](const FileSpot &spot, QString *error) {
            AccountingJournal journal = *AccountingJournal::decode(dir.read("DATA.NEW.journal"), error);
            journal.pending = AccountingJournal::Pending{line, spot};
            return replaceDurably(journalPath(), journal.encode(), error) && lineWritten;
        };
        appendExclusively(settings.UctFile, line + "\r\n", nullptr, intent);
    }

    QStringList startUp()
    {
        // takeLines hands back the log lines and empties the log, so each start is seen on its
        // own.
        download.checkJournal();
        return log.takeLines();
    }

    TempDir dir;
    AgentSettings settings;
    RecordingLog log{settings.logFlags};
    TData data;
    AccountingDownload download{settings, log, data};
};

// The start makes the next request a repeat and knows "b" as the last line. So the repeated "b" is
// dropped and "c" appended, each line once.
TEST_F(JournalStartUpTest, JournalOfAnEarlierRunMakesTheFirstRequestRepUct)
{
    storedBefore({"a", "b"});
    EXPECT_EQ(startUp(), QStringList{"-OK- Načtení deníku účtování " + journalPath()});
    EXPECT_TRUE(data.RepeatAccounting);
    EXPECT_EQ(download.store().lastStored(), "b");

    download.HandleAccountingReply(QByteArray(1, '\0') + "b", true);
    download.HandleAccountingReply(QByteArray(1, '\0') + "c", true);
    EXPECT_EQ(dir.read("DATA.NEW"), "a\r\nb\r\nc\r\n");
}

TEST_F(JournalStartUpTest, CrashInTheMiddleOfStoringIsResolvedFromTheLinesSpot)
{
    const struct {
        const char *name;
        bool lineWritten;
        QByteArray lastStored;
    } cases[] = {
        {"journal written, line not", false, "a"},
        {"line written, journal not closed", true, "b"},
    };
    for (const auto &c : cases) {
        QFile::remove(settings.UctFile);
        storedBefore({"a"});
        crashWhileStoring("b", c.lineWritten);
        EXPECT_EQ(startUp(), QStringList{"-OK- Načtení deníku účtování " + journalPath()}) << c.name;
        // Without the line in the file, the pending entry is dropped and "a" stays last, so the
        // repeated "b" is appended. With it, the spot holds "b", which becomes last, and the
        // repeat is dropped. Both cases end with a, b once.
        EXPECT_EQ(download.store().lastStored(), c.lastStored) << c.name;
        download.HandleAccountingReply(QByteArray(1, '\0') + "b", true);
        EXPECT_EQ(dir.read("DATA.NEW"), "a\r\nb\r\n") << c.name << ": b once";
    }
}

// A crash in the middle of writing a line leaves the file ending inside it,
// cut at any byte. The next start completes the line the journal names, so
// that it is one whole line, once, and the next call starts a line of its own.
TEST_F(JournalStartUpTest, ALineCutOffAtAnyByteEndsUpWholeAndOnce)
{
    const QByteArray line = "12.01.26 08:15 101 00420224000000 00:01:35";
    const QByteArray whole = "line 0\r\n" + line + "\r\nline 2\r\n";
    for (qsizetype cut = 0; cut <= line.size() + 2; ++cut) {
        SCOPED_TRACE(cut);
        QFile::remove(settings.UctFile);
        storedBefore({"line 0"});
        crashWhileStoring(line, true);
        ASSERT_TRUE(QFile::resize(settings.UctFile, 8 + cut));
        const QStringList logged = startUp();
        // Only a torn line is completed and logged. At cut 0 the repeat at the next reply stores
        // the line; at 44 it is already stored last, so the repeat is dropped.
        const bool cutInside = cut > 0 && cut < line.size() + 2;
        EXPECT_EQ(logged
                      .filter("-OK- Účtovací řádek přerušený při ukládání do " + settings.UctFile +
                              " dokončen: " + QString::fromLatin1(line))
                      .size(),
            cutInside ? 1 : 0)
            << logged.join(u'\n').toStdString();
        // The exchange hands the line out again, then the next one.
        download.HandleAccountingReply(QByteArray(1, '\0') + line, true);
        download.HandleAccountingReply(QByteArray(1, '\0') + "line 2", false);
        EXPECT_EQ(dir.read("DATA.NEW"), whole);
    }
}

// A file that ends inside a line the agent did not write (an editor, a copy
// cut short): the next line starts on a line of its own, and the log says so.
TEST_F(JournalStartUpTest, ATailTheAgentDidNotWriteIsEndedBeforeTheNextLine)
{
    // With and without the earlier journal, text appended from outside the agent leaves the file
    // inside a line. The next line must follow an inserted CRLF.
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal);
        QFile::remove(settings.UctFile);
        storedBefore({"line 0"});
        if (!journal)
            QFile::remove(journalPath());
        QFile file(settings.UctFile);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("poznámka");
        file.close();
        EXPECT_TRUE(startUp().contains("!Err Soubor " + settings.UctFile +
                                       " končil řádkem bez konce, který agent nezapsal; další účtovací řádek začne na "
                                       "novém řádku"));
        download.HandleAccountingReply(QByteArray(1, '\0') + "line 1", false);
        EXPECT_EQ(dir.read("DATA.NEW"), "line 0\r\npoznámka\r\nline 1\r\n");
    }
}

// The file holding "a" and "b" is moved away and an empty one put in its place, so the journal's
// spot cannot be checked. The start logs the pending line, and the repeated "b" is then treated as
// stored and never appended.
TEST_F(JournalStartUpTest, FileTakenAwayDuringTheCrashLeavesTheLineInTheLog)
{
    storedBefore({"a"});
    crashWhileStoring("b", true);
    ASSERT_TRUE(QFile::rename(settings.UctFile, dir.path("billed")));
    dir.write("DATA.NEW", "");
    EXPECT_EQ(startUp(),
        QStringList{"!Err Nelze ověřit uložení účtovacího řádku, soubor " + settings.UctFile + " byl vyměněn: b"});
    download.HandleAccountingReply(QByteArray(1, '\0') + "b", true);
    EXPECT_EQ(dir.read("DATA.NEW"), "") << "taken as stored: never doubled";
}

// No case leaves a usable journal, so the start logs at most one line, sets no repeat and knows no
// last line. A torn journal differs from one with no checksum only in the text after the path.
TEST_F(JournalStartUpTest, MissingOrDamagedJournalIsReportedAndChecksNothing)
{
    const QString missing = "!Err Chybí deník účtování " + journalPath() + ", poslední řádek nelze ověřit";
    const QString damaged = "!Err Poškozený deník účtování " + journalPath();
    const struct {
        const char *name;
        std::optional<QByteArray> file;
        std::optional<QByteArray> journal;
        QString logged;  // the start of the one line logged, or nothing
    } cases[] = {
        {"first start", std::nullopt, std::nullopt, {}},
        {"journal removed", "a\r\n", std::nullopt, missing},
        {"garbage", "a\r\n", QByteArray("\x00\xff garbage", 10), damaged + " (no checksum)"},
        {"empty", "a\r\n", QByteArray(), damaged + " (no checksum)"},
        {"torn", "a\r\n", AccountingJournal{"a", std::nullopt}.encode().chopped(3), damaged + " (checksum"},
    };
    for (const auto &c : cases) {
        QFile::remove(settings.UctFile);
        QFile::remove(journalPath());
        if (c.file)
            dir.write("DATA.NEW", *c.file);
        if (c.journal)
            dir.write("DATA.NEW.journal", *c.journal);
        const QStringList logged = startUp();
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(logged.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(logged.size(), 1) << c.name;
            EXPECT_TRUE(logged.front().startsWith(c.logged)) << c.name << ": " << logged.front().toStdString();
        }
        EXPECT_FALSE(data.RepeatAccounting) << c.name << ": nothing to compare with, so no repeat";
        EXPECT_FALSE(download.store().lastStored()) << c.name;
    }

    // A pipe in the journal's place is damage too, and the start does not wait on it.
    QFile::remove(journalPath());
    // Opening a FIFO for reading blocks until a writer appears, so the start must see it is not a
    // regular file and return instead of opening it.
    ASSERT_EQ(::mkfifo(journalPath().toLocal8Bit().constData(), 0600), 0);
    const QStringList logged = startUp();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.front(), damaged + " (není to obyčejný soubor), poslední řádek nelze ověřit");
}

// The first start logs one line for the journal it loaded. After UctFile changes, the next stored
// line goes to OTHER.NEW and its journal, and the old journal is removed.
TEST_F(JournalStartUpTest, ChangedFileNameTakesTheJournalAlong)
{
    storedBefore({"a"});
    EXPECT_EQ(startUp().size(), 1);
    settings.UctFile = dir.path("OTHER.NEW");
    download.HandleAccountingReply(QByteArray(1, '\0') + "b");
    EXPECT_FALSE(dir.exists("DATA.NEW.journal"));
    EXPECT_EQ(AccountingJournal::decode(dir.read("OTHER.NEW.journal"), nullptr)->last, "b");

    // A later start with the old file knows nothing, so it asks nothing again.
    settings.UctFile = dir.path("DATA.NEW");
    TData later;
    AccountingDownload restarted{settings, log, later};
    // Clears the log so only the later start is examined. With no journal beside DATA.NEW, it sets
    // no repeat and leaves the file as it was.
    log.lines.clear();
    restarted.checkJournal();
    EXPECT_FALSE(later.RepeatAccounting);
    EXPECT_EQ(dir.read("DATA.NEW"), "a\r\n");
}

// A directory at the journal's temporary path makes the journal write fail. Since the journal is
// written first, "a" never reaches the file, the line is asked for again, and the one error names
// the journal.
TEST_F(JournalStartUpTest, JournalThatCannotBeWrittenStoresNothing)
{
    ASSERT_TRUE(QDir().mkpath(journalPath() + ".tmp"));  // in the way of the new journal
    download.HandleAccountingReply(QByteArray(1, '\0') + "a");
    EXPECT_TRUE(data.RepeatAccounting);
    EXPECT_EQ(dir.read("DATA.NEW"), "");
    EXPECT_EQ(log.lines, QStringList{"!Err Chyba ukládání účtovacího řádku do " + settings.UctFile + ": " +
                                     journalPath() + ": open: Is a directory"});
}

}  // namespace
