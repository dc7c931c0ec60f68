/*
 * Tests EventLog, which keeps a capped list of timestamped lines, a status-bar text, a view model
 * with a selection, and the sinks it passes each event to. The fixture builds one log over a
 * ManualClock and a LogFlags set that the tests change, so each line's stamp and gating are fixed
 * by the test. A line is formatted once, when it is written. The view model and the shown status
 * only catch up on refreshView, so clicks are read as rows of the last shown list. Later tests
 * feed a standard-error sink a pipe with no reader, and check that SystemClock gives local
 * wall-clock time.
 */
#include "log/EventLog.h"
#include "common/Clock.h"
#include "engine/StandardErrorSink.h"
#include "log/LogRenderer.h"
#include "platform/BrokenPipe.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <QItemSelectionModel>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace {

// A line of the log with its text as given: "!Err text".
LogEvent line(const QString &text)
{
    // The BoxMessage event's single argument is the text, and it renders with the "!Err " prefix.
    return {Event::BoxMessage, {text}};
}

class EventLogTest : public ::testing::Test {
protected:
    // Line i gets the text i, so a test can tell from a line's text which writes were dropped.
    void fill(int lines)
    {
        for (int i = 0; i < lines; ++i)
            log.WriteLog(line(QString::number(i)));
    }
    // What the user does: a click on a line as the list shows it.
    void clickShownRow(int row)
    {
        // Goes through the view's model and selection model, so the row is one in the list as last
        // shown by refreshView, which need not match the log's own rows.
        log.selectionModel().setCurrentIndex(log.model().index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
    int shownSelectedRow() const
    {
        const auto rows = log.selectionModel().selectedRows();
        // Returns -1 for no selection, the same convention as log.selectedRow().
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    // The clock and flags are declared before log, so both are constructed before the log that is
    // built from them.
    ManualClock clock;
    LogFlags flags;
    EventLog log{clock, flags};
};

TEST(LogLineFormatTest, TimeTenthsPrefixAndText)
{
    // Only the time of day reaches the text. Tenths are truncated, not rounded (372 ms gives .3,
    // 999 gives .9, 50 gives .0), and the hour is not zero-padded. An empty argument still leaves
    // the prefix and its space.
    const QDate day(2026, 3, 1);
    const struct {
        QTime time;
        LogEvent event;
        const char *expected;
    } cases[] = {
        {QTime(14, 5, 9, 372), {Event::LineStatusReply}, "14:05:09.3  <COM Stav linek"},
        {QTime(12, 0, 0, 999), {Event::GatewayOpened}, "12:00:00.9  -OK- Otevření socketu TCP/IP"},
        {QTime(12, 0, 1, 50), {Event::GatewayOpened}, "12:00:01.0  -OK- Otevření socketu TCP/IP"},
        {QTime(9, 5, 3, 0), line("x"), "9:05:03.0  !Err x"},
        {QTime(0, 0, 0, 100), {Event::AccountingLine, {QString()}}, "0:00:00.1  <COM "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatLogLine(QDateTime(day, c.time), c.event), QString::fromUtf8(c.expected));
}

TEST_F(EventLogTest, StatusBarShowsPrefixFiveSpacesAndText)
{
    // ShowStatus changes only the status, and puts five spaces between prefix and text where a log
    // line has one.
    log.ShowStatus({Event::LineStatusReply});
    EXPECT_EQ(log.statusText(), "<COM     Stav linek");
    EXPECT_EQ(log.lineCount(), 0);

    log.WriteLog({Event::AccountingLine, {QString()}});
    EXPECT_EQ(log.statusText(), "<COM     ");
    // With no setTime, the ManualClock's starting time gives the 14:05:09.3 prefix used
    // throughout.
    EXPECT_EQ(log.line(0), "14:05:09.3  <COM ");

    // The shown status only follows statusText once the view is refreshed.
    log.refreshView();
    EXPECT_EQ(log.shownStatusText(), "<COM     ");
}

TEST_F(EventLogTest, EachLineReadsTheClockOnce)
{
    // Each write takes its own stamp: adding 1 ms to 23:59:59.999 wraps to 0:00:00.000, and 1000
    // ms more gives 0:00:01.0.
    clock.setTime(QTime(23, 59, 59, 999));
    log.WriteLog(line("a"));
    clock.advance(1);
    log.WriteLog(line("b"));
    clock.advance(1000);
    log.WriteLog(line("c"));
    EXPECT_EQ(log.line(0), "23:59:59.9  !Err a");
    EXPECT_EQ(log.line(1), "0:00:00.0  !Err b");
    EXPECT_EQ(log.line(2), "0:00:01.0  !Err c");
}

// Keeps what a sink was given: the event, and its line or nothing.
class KeepingSink final : public EventSink {
public:
    // The line is null when the flags gate the event off, and it is recorded as "(none)".
    void take(const LogEvent &event, const LoggedLine *line) override
    {
        events << event.event;
        lines << (line ? line->line : QStringLiteral("(none)"));
    }
    QList<Event> events;
    QStringList lines;
};

TEST_F(EventLogTest, SwitchesDecideTheLineAndEverySinkGetsEveryEvent)
{
    KeepingSink first;
    KeepingSink second;
    log.addSink(first);
    log.addSink(second);
    const auto clientRequest = [] {
        return LogEvent{Event::ClientRequest, {QStringLiteral("R")}, clientSubject("10.0.0.7", 3)};
    };
    const struct {
        bool LogFlags::*flag;
        bool on;
        LogEvent event;
        const char *line;  // null: gated off
        const char *status;
    } cases[] = {
        {&LogFlags::Com_In, false, {Event::CacheLineStatus}, nullptr, "(before)"},
        {&LogFlags::Com_In, true, {Event::CacheLineStatus}, "14:05:09.3  <CCH Stav linek", "<CCH     Stav linek"},
        {&LogFlags::TCP_IP_In, false, clientRequest(), nullptr, "(before)"},
        {&LogFlags::TCP_IP_In, true, clientRequest(), "14:05:09.3  <IP:10.0.0.7:3 R", "<IP:10.0.0.7:3     R"},
        // The status bar shows the exchange's traffic even when the line is off.
        {&LogFlags::Com_LocOut, false, {Event::ToExchangeTrap}, nullptr, ">COM     Dotaz na TRAP"},
        {&LogFlags::Com_LocOut, true, {Event::ToExchangeTrap}, "14:05:09.3  >COM Dotaz na TRAP",
            ">COM     Dotaz na TRAP"},
        {&LogFlags::Extent, true, {Event::MailboxChanges}, nullptr, "(before)"},
        {&LogFlags::Extent, false, {Event::MailboxChanges}, "14:05:09.3  <602 Změny ve schránkách",
            "<602     Změny ve schránkách"},
        {&LogFlags::Com_Out, true, {Event::SocketAccepted}, nullptr, "OnAccept"},
    };
    for (const auto &c : cases) {
        flags.*(c.flag) = c.on;
        // Seeding the status with a known line shows whether the event changed it. An unchanged
        // status reads "!Err     (before)", hence the replace at 148.
        log.ShowStatus(line("(before)"));
        const int before = log.lineCount();
        log.WriteLog(c.event);
        const QString expected = c.line ? QString::fromUtf8(c.line) : QStringLiteral("(none)");
        SCOPED_TRACE(expected.toStdString() + " " + c.status);
        EXPECT_EQ(log.lineCount(), before + (c.line ? 1 : 0));
        if (c.line) {
            EXPECT_EQ(log.line(log.lineCount() - 1), expected);
        }
        EXPECT_EQ(log.statusText(), QString::fromUtf8(c.status).replace("(before)", "!Err     (before)"));
        // wants() holds when the event yields a line or changes the status, as with the ungated
        // exchange traffic and SocketAccepted.
        EXPECT_EQ(log.wants(c.event.event), c.line || c.status != std::string_view("(before)"));
        // Even a gated-off event reaches both sinks, with no line.
        ASSERT_FALSE(first.lines.isEmpty());
        EXPECT_EQ(first.events.last(), c.event.event);
        EXPECT_EQ(first.lines.last(), expected);
        EXPECT_EQ(second.lines, first.lines);
        flags = LogFlags();
    }
    // After removal only the second sink gets the "after" line, so it holds one more entry.
    log.removeSink(first);
    log.WriteLog(line("after"));
    EXPECT_EQ(first.lines.size() + 1, second.lines.size());
}

TEST_F(EventLogTest, ViewFollowsTheNewestLineUntilTheUserSelectsAnother)
{
    log.WriteLog(line("first"));
    // With no user choice the selection follows the newest line (0, then 3 after three more).
    EXPECT_EQ(log.selectedRow(), 0);
    fill(3);
    EXPECT_EQ(log.selectedRow(), 3);
    log.refreshView();
    EXPECT_EQ(shownSelectedRow(), 3);

    // A click on an older row stops the following. A click on the last row (175) resumes it, and
    // clearing the selection (179) leaves none through later writes.
    clickShownRow(1);
    fill(2);
    EXPECT_EQ(log.selectedRow(), 1);

    log.refreshView();
    clickShownRow(log.lineCount() - 1);
    fill(1);
    EXPECT_EQ(log.selectedRow(), log.lineCount() - 1);

    log.selectionModel().clear();
    fill(1);
    EXPECT_EQ(log.selectedRow(), -1);
    log.refreshView();
    EXPECT_EQ(shownSelectedRow(), -1);
    EXPECT_EQ(log.model().rowCount(), log.lineCount());
}

TEST_F(EventLogTest, FullListDropsTheOldestAndKeepsTheSelectedLine)
{
    // Lines "0" to "MaxLogLines-1" fill the list, and row 4 holds text 4.
    fill(EventLog::MaxLogLines);
    log.refreshView();
    clickShownRow(4);
    const QString selected = log.line(4);

    // The full list drops line "0", so the selected text moves from row 4 to row 3 and row 0
    // becomes "!Err 1".
    log.WriteLog(line("new"));
    EXPECT_EQ(log.lineCount(), EventLog::MaxLogLines);
    EXPECT_EQ(log.selectedRow(), 3);
    EXPECT_EQ(log.line(3), selected);
    EXPECT_EQ(log.line(0), "14:05:09.3  !Err 1");

    log.refreshView();
    EXPECT_EQ(shownSelectedRow(), 3);
    EXPECT_EQ(log.model().index(3, 0).data().toString(), selected);
}

TEST_F(EventLogTest, FullListDroppingTheSelectedLineStopsFollowing)
{
    fill(EventLog::MaxLogLines);
    log.refreshView();
    clickShownRow(0);

    // Row 0 is dropped, so the selection becomes -1 and stays -1 rather than going back to
    // following.
    log.WriteLog(line("new"));
    EXPECT_EQ(log.selectedRow(), -1);
    log.WriteLog(line("newer"));
    EXPECT_EQ(log.selectedRow(), -1);
    EXPECT_EQ(log.lineCount(), EventLog::MaxLogLines);
}

TEST_F(EventLogTest, ClickBetweenRefreshesMeansTheLineTheUserSaw)
{
    fill(EventLog::MaxLogLines);
    log.refreshView();
    const QString seen = log.model().index(10, 0).data().toString();
    fill(3);  // three lines dropped since the list was last shown
    clickShownRow(10);
    EXPECT_EQ(log.line(log.selectedRow()), seen);

    // Shown row 1 holds text 1, which is already dropped, so nothing is selected.
    clickShownRow(1);  // a line that has gone meanwhile
    EXPECT_EQ(log.selectedRow(), -1);
}

TEST_F(EventLogTest, FullListKeepsFollowingTheNewestLineThroughBursts)
{
    // Writes MaxLogLines+20 lines, the last with text 519; it is the newest kept line and stays
    // selected.
    fill(EventLog::MaxLogLines + 20);
    EXPECT_EQ(log.lineCount(), EventLog::MaxLogLines);
    EXPECT_EQ(log.selectedRow(), EventLog::MaxLogLines - 1);
    EXPECT_EQ(log.line(log.selectedRow()), "14:05:09.3  !Err 519");

    log.refreshView();
    // The 700 writes go in between two refreshes, yet the view ends with the newest line "699" in
    // its last row, still selected.
    fill(700);
    log.refreshView();
    EXPECT_EQ(log.model().rowCount(), EventLog::MaxLogLines);
    EXPECT_EQ(shownSelectedRow(), EventLog::MaxLogLines - 1);
    EXPECT_EQ(log.model().index(0, 0).data().toString(), log.line(0));
    EXPECT_EQ(log.model().index(499, 0).data().toString(), "14:05:09.3  !Err 699");
}

}  // namespace

namespace {

// Standard error led into a pipe whose reader has gone, for as long as it lives.
class GoneStderrReader {
public:
    // Points standard error at the write end of a pipe whose read end is already closed, so writes
    // to it fail. The broken-pipe handling is set first, because by POSIX a write to a pipe with
    // no reader raises SIGPIPE, whose default action ends the process.
    GoneStderrReader()
    {
        ignoreBrokenPipe();
        int ends[2];
        // If the pipe cannot be made, m_saved stays -1, stderr is left alone and the destructor
        // does nothing.
        if (::pipe(ends) != 0)
            return;
        ::close(ends[0]);
        // Flushes buffered output to the real stderr before the descriptor is swapped.
        std::fflush(stderr);
        // Keeps the original stderr so the destructor can put it back.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    }
    ~GoneStderrReader()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Clears the error indicator that the failed writes set on the stderr stream.
        std::clearerr(stderr);
    }
    // Copying is deleted because two copies would both restore and close the same saved
    // descriptor.
    GoneStderrReader(const GoneStderrReader &) = delete;
    GoneStderrReader &operator=(const GoneStderrReader &) = delete;

private:
    int m_saved = -1;
};

TEST(EventLogMirrorTest, GoneReaderNeitherEndsTheAgentNorTheList)
{
    ManualClock clock;
    const LogFlags flags;
    const GoneStderrReader gone;
    StandardErrorSink toStderr(false);
    EventLog mirrored{clock, flags};
    mirrored.addSink(toStderr);
    mirrored.WriteLog({Event::AccountingLine, {QStringLiteral("a")}});
    mirrored.WriteLog({Event::AccountingLine, {QStringLiteral("b")}});
    // Flushes so that both writes have been tried before dropped() is read. The list keeps both
    // lines while the sink counts two lost.
    toStderr.flush();
    ASSERT_EQ(mirrored.lineCount(), 2);
    EXPECT_EQ(mirrored.line(0), "14:05:09.3  <COM a");
    EXPECT_EQ(mirrored.line(1), "14:05:09.3  <COM b");
    EXPECT_EQ(toStderr.dropped(), 2) << "counted, and said once a reader is there again";
}

TEST(SystemClockTest, ReadsTheLocalTimeOfDay)
{
    const SystemClock clock;
    for (int reading = 0; reading < 3; ++reading) {
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.now();
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_LE(before.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
        EXPECT_LE(now.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
        // The reading must lie between two currentDateTime calls and carry the same UTC offset.
        EXPECT_EQ(now.offsetFromUtc(), after.offsetFromUtc());
        // Past midnight the time-of-day difference would be negative, so that reading is skipped.
        if (before.date() != after.date())
            continue;  // midnight passed between the readings
        // A result within one second of the local time of day shows local time; a UTC reading
        // would differ by the zone offset.
        EXPECT_LE(before.time().msecsTo(now.time()), 1000) << "wall-clock time, not UTC";
        EXPECT_GE(before.time().msecsTo(now.time()), 0);
    }
}

}  // namespace
