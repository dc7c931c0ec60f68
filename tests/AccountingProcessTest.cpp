/*
 * Runs the agent and the exchange simulator as separate processes, steering the simulator with
 * text commands that each wait for a reply. It checks the accounting file after kills, stops with
 * a request unanswered, broken answers, lost requests, a missing or damaged journal, a failing
 * file and a log reader that has gone. Request kind "04" is the plain request and "05" the repeat,
 * so counting them in accountingRequests shows when the agent asks again.
 */
#include "support/AgentAndExchangeProcesses.h"
#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The agent and the simulator as processes: every accounting line the
// exchange hands out ends up in the accounting file exactly once, whatever
// happens to the agent, its answers or its file.
class AccountingProcessTest : public ::testing::Test {
protected:
    // A running agent that has stored "line 0", so a journal exists.
    void startWithOneLine()
    {
        ASSERT_TRUE(p.ready) << p.simulatorOutput().toStdString();
        ASSERT_TRUE(p.command("uct line 0", "accounting lines waiting"));
        ASSERT_TRUE(p.startAgent());
        ASSERT_TRUE(p.waitForFile("line 0\r\n")) << p.agentLog().join('\n').toStdString();
    }

    // Waits for count more accounting requests of a kind ("04", "05").
    bool waitForRequests(const QString &kind, int count)
    {
        // Counts from what has already been heard. With 3 requests of the kind so far and count 2,
        // it waits until 5 are heard or patience runs out.
        const auto heard = [&]() { return p.accountingRequests().count(kind); };
        const qsizetype target = heard() + count;
        return waitFor([&]() { return heard() >= target; }, AgentAndExchangeProcesses::Patience);
    }

    AgentAndExchangeProcesses p;
};

// Each round kills the agent as soon as the simulator has handed a line out, whether or not the
// line has reached the file yet. The restarted agent must bring the file to exactly the lines
// handed out so far.
TEST_F(AccountingProcessTest, KillRightAfterAHandOutLosesAndDoublesNothing)
{
    startWithOneLine();
    QByteArray expected = "line 0\r\n";
    for (int k = 1; k <= 4; ++k) {
        const int before = p.handedOut();
        ASSERT_TRUE(p.command("uct line " + QByteArray::number(k), "accounting lines waiting"));
        ASSERT_TRUE(waitFor([&]() { return p.handedOut() > before; }, AgentAndExchangeProcesses::Patience));
        p.killAgent();
        expected += "line " + QByteArray::number(k) + "\r\n";
        ASSERT_TRUE(p.startAgent());
        EXPECT_TRUE(p.waitForFile(expected)) << k << "\n" << p.dir.read("DATA.NEW").toStdString();
    }
    // A line doubled after the last match would show once the agent is gone.
    EXPECT_TRUE(p.stopAgent());
    EXPECT_EQ(p.dir.read("DATA.NEW"), expected);
}

// The request is heard and the agent stopped before the late answer, so the line is nowhere in the
// file. The next start must ask again with a repeat and store the line once.
TEST_F(AccountingProcessTest, SigtermWithAGetUctInFlightIsLeftToTheStartUpCheck)
{
    startWithOneLine();
    // The exchange takes the line at once and answers only after the stop.
    ASSERT_TRUE(p.command("late 500", "500 ms late"));
    ASSERT_TRUE(p.command("uct line 1", "accounting lines waiting"));
    ASSERT_TRUE(waitForRequests("04", 1));
    ASSERT_TRUE(p.stopAgent());
    ASSERT_EQ(p.dir.read("DATA.NEW"), "line 0\r\n");

    ASSERT_TRUE(p.command("normal", "answering normally"));
    const qsizetype heardBefore = p.accountingRequests().size();
    ASSERT_TRUE(p.startAgent());
    EXPECT_TRUE(p.waitForLog("-OK- Načtení deníku účtování " + p.journalFile()));
    EXPECT_TRUE(p.waitForFile("line 0\r\nline 1\r\n"));
    // mid(heardBefore, 1) is the first request after the restart.
    EXPECT_EQ(p.accountingRequests().mid(heardBefore, 1), QStringList{"05"}) << "the first request asks again";
    EXPECT_TRUE(p.stopAgent());
    EXPECT_EQ(p.dir.read("DATA.NEW"), "line 0\r\nline 1\r\n");
}

// While CRCs are wrong, no broken answer reaches the file and the line is asked for again. Once
// they are right, the line is stored and plain requests follow.
TEST_F(AccountingProcessTest, AnswerWithABadCrcIsAskedForAgain)
{
    startWithOneLine();
    ASSERT_TRUE(p.command("crc on", "wrong CRC on"));
    const int before = p.handedOut();
    ASSERT_TRUE(p.command("uct line 1", "accounting lines waiting"));
    ASSERT_TRUE(waitFor([&]() { return p.handedOut() > before; }, AgentAndExchangeProcesses::Patience));
    ASSERT_TRUE(waitForRequests("05", 2)) << "broken answers: the line is asked for again";
    EXPECT_EQ(p.dir.read("DATA.NEW"), "line 0\r\n");
    ASSERT_TRUE(p.command("crc off", "wrong CRC off"));
    EXPECT_TRUE(p.waitForFile("line 0\r\nline 1\r\n"));
    ASSERT_TRUE(waitForRequests("04", 2));
    EXPECT_EQ(p.dir.read("DATA.NEW"), "line 0\r\nline 1\r\n");
}

TEST_F(AccountingProcessTest, LostRequestRepeatsTheLineStoredLastWithoutDoublingIt)
{
    startWithOneLine();
    // The exchange never hears the GetUCT, so it hands nothing out.
    ASSERT_TRUE(p.command("silent", "silent"));
    ASSERT_TRUE(p.waitForSimulator("not answered: silent"));
    ASSERT_TRUE(p.command("resume", "answering"));
    ASSERT_TRUE(p.waitForLog("<COM Opakovaný účtovací řádek je již uložen"));
    ASSERT_TRUE(p.command("uct line 1", "accounting lines waiting"));
    EXPECT_TRUE(p.waitForFile("line 0\r\nline 1\r\n"));
    EXPECT_TRUE(p.stopAgent());
    EXPECT_EQ(p.dir.read("DATA.NEW"), "line 0\r\nline 1\r\n");
}

TEST_F(AccountingProcessTest, MissingOrDamagedJournalIsReportedAndNothingIsDoubled)
{
    const struct {
        const char *name;
        bool remove;
        const char *logged;
    } cases[] = {
        {"missing", true, "!Err Chybí deník účtování "},
        {"damaged", false, "!Err Poškozený deník účtování "},
    };
    for (const auto &c : cases) {
        AgentAndExchangeProcesses fresh;
        ASSERT_TRUE(fresh.ready);
        ASSERT_TRUE(fresh.command("uct line 0", "accounting lines waiting"));
        ASSERT_TRUE(fresh.startAgent());
        ASSERT_TRUE(fresh.waitForFile("line 0\r\n"));
        ASSERT_TRUE(fresh.stopAgent());
        if (c.remove)
            QFile::remove(fresh.journalFile());
        else
            fresh.dir.write("DATA.NEW.journal", "\x00\xff not a journal");

        ASSERT_TRUE(fresh.command("uct line 1", "accounting lines waiting"));
        const qsizetype heardBefore = fresh.accountingRequests().size();
        ASSERT_TRUE(fresh.startAgent());
        EXPECT_TRUE(fresh.waitForLog(c.logged)) << c.name;
        EXPECT_TRUE(fresh.waitForFile("line 0\r\nline 1\r\n")) << c.name;
        EXPECT_FALSE(fresh.accountingRequests().mid(heardBefore).contains("05")) << c.name;
        EXPECT_TRUE(fresh.stopAgent()) << c.name;
    }
}

TEST_F(AccountingProcessTest, StorageFailingAndRecoveringIsLoggedOnceEach)
{
    startWithOneLine();
    // A directory in the accounting file's place.
    ASSERT_TRUE(QFile::remove(p.accountingFile()));
    ASSERT_TRUE(QDir().mkdir(p.accountingFile()));
    ASSERT_TRUE(p.command("uct line 1", "accounting lines waiting"));
    ASSERT_TRUE(p.waitForLog("!Err Chyba ukládání účtovacího řádku do " + p.accountingFile() + ": open: "));
    ASSERT_TRUE(waitForRequests("05", 3)) << "the line is fetched again while storing fails";

    ASSERT_TRUE(QDir().rmdir(p.accountingFile()));
    EXPECT_TRUE(p.waitForFile("line 1\r\n"));
    EXPECT_TRUE(p.waitForLog("-OK- Účtovací řádek opět uložen do " + p.accountingFile()));
    EXPECT_TRUE(p.waitForLog("<COM line 1"));
    EXPECT_EQ(p.logged("!Err Chyba ukládání účtovacího řádku"), 1);
    EXPECT_EQ(p.logged("-OK- Účtovací řádek opět uložen"), 1);
    EXPECT_EQ(p.logged("<COM line 1"), 1);
}

TEST_F(AccountingProcessTest, LogReaderThatWentAwayStopsNoLine)
{
    ASSERT_TRUE(p.ready);
    ASSERT_TRUE(p.command("uct line 0", "accounting lines waiting"));
    // The log's reader reads the start line and goes.
    ASSERT_TRUE(p.launchAgent("bash", {"-c", R"(exec "$0" 2> >(head -n 1 >/dev/null))", p.dir.path("Agent")}));
    EXPECT_TRUE(p.waitForFile("line 0\r\n"));
    ASSERT_TRUE(p.command("uct line 1", "accounting lines waiting"));
    EXPECT_TRUE(p.waitForFile("line 0\r\nline 1\r\n"));
    EXPECT_EQ(p.agent.state(), QProcess::Running);
    EXPECT_TRUE(p.stopAgent());
}

}  // namespace
