// What the web console's event stream sends: the log lines a browser lacks,
// the newest snapshot, and nothing that grows with a slow reader.
#include "status/ConsoleFeed.h"
#include "status/EventStream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <gtest/gtest.h>

namespace {

// The feed's ring keeps only this many of the newest log lines, which is what the reconnect cases
// rely on.
constexpr int RingLines = 5;

// Gives each n a distinct line; logLine(12) is "12:00:00.2  <COM řádek 12".
QString logLine(int n)
{
    return QStringLiteral("12:00:00.%1  <COM řádek %2").arg(n % 10).arg(n);
}

// Empty client and line plus a trap of -1 produce no JSON keys, as the last test shows.
ConsoleLogLine consoleLine(const QString &text)
{
    return {text, QStringLiteral("<COM"), QStringLiteral("info"), {}, {}, -1};
}

// Everything the stream has now, read in pieces of at most `piece` bytes.
QByteArray drain(EventStream &stream, qsizetype piece = 4096, qint64 nowMs = 0)
{
    QByteArray all;
    QByteArray buffer(piece, '\0');
    // Calls fill until it returns zero or less; piece sets how the output is chunked, and nowMs is
    // the clock fill sees.
    for (qsizetype got; (got = stream.fill(buffer.data(), piece, nowMs)) > 0;)
        all += buffer.first(got);
    return all;
}

struct Events {
    QStringList lines;           // the "t" of each log event
    QList<QJsonObject> objects;  // each log event whole
    // The id of each log event, in the same order as lines.
    QStringList ids;
    int states = 0;
    QJsonObject lastState;
    int resets = 0;
};

// Replaces each blank line with 0x1e and splits on it, which assumes no event carries that byte.
// Events with data but no name are log lines; retry and heartbeat blocks have no data and are
// skipped.
Events parse(const QByteArray &stream)
{
    Events events;
    // An event ends at an empty line; its data holds no line break.
    for (const QByteArray &block : QByteArray(stream).replace("\n\n", "\x1e").split('\x1e')) {
        QByteArray name, data, id;
        for (const QByteArray &field : block.split('\n')) {
            if (field.startsWith("event: "))
                name = field.mid(7);
            else if (field.startsWith("data: "))
                data = field.mid(6);
            else if (field.startsWith("id: "))
                id = field.mid(4);
        }
        if (name == "state") {
            ++events.states;
            events.lastState = QJsonDocument::fromJson(data).object();
        } else if (name == "reset")
            ++events.resets;
        else if (!data.isEmpty()) {
            events.objects << QJsonDocument::fromJson(data).object();
            events.lines << events.objects.last().value("t").toString();
            events.ids << QString::fromLatin1(id);
        }
    }
    return events;
}

class ConsoleFeedTest : public ::testing::Test {
protected:
    // Appends lines from through to, both included.
    void write(int from, int to)
    {
        for (int n = from; n <= to; ++n)
            feed.log().append(consoleLine(logLine(n)));
    }
    QStringList lines(int from, int to)
    {
        QStringList expected;
        for (int n = from; n <= to; ++n)
            expected << logLine(n);
        return expected;
    }

    // Run id run1 is the prefix of every event id, in the form run1-<number>.
    ConsoleFeed feed{RingLines, "run1"};
};

TEST_F(ConsoleFeedTest, ABrowserGetsTheLinesItLacksAfterTheNewestSnapshot)
{
    write(1, 8);  // the ring holds lines 4 to 8, numbered 3 to 7
    const struct {
        const char *name;
        QByteArray lastEventId;
        int firstLine;
        int resets;
    } cases[] = {
        {"a first connection gets the whole ring", "", 4, 0},
        {"a reconnection continues after its last line", "run1-5", 7, 0},
        {"one that had everything gets nothing new", "run1-7", 9, 0},
        {"one that saw the line just dropped misses nothing", "run1-2", 4, 0},
        {"one that missed dropped lines starts anew", "run1-1", 4, 1},
        {"another run's id starts anew", "run0-5", 4, 1},
        {"an id from the future starts anew", "run1-8", 4, 1},
        {"a negative number starts anew", "run1--1", 4, 1},
        {"a number too large starts anew", "run1-99999999999999999999999", 4, 1},
        {"no number starts anew", "run1", 4, 1},
        {"garbage starts anew", "\x01\xff-\n-7", 4, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own stream on the same unchanged feed, started at time 0.
        EventStream stream(feed, c.lastEventId, 0);
        const QByteArray sent = drain(stream);
        EXPECT_TRUE(sent.startsWith("retry: 2000\n\n"));
        const Events events = parse(sent);
        // For run1-7 this expects lines(9, 8), an empty list.
        EXPECT_EQ(events.lines, lines(c.firstLine, 8));
        EXPECT_EQ(events.resets, c.resets);
        EXPECT_EQ(events.states, 0) << "nothing was published yet";
        // Whenever lines are sent, the last one carries the newest number, 7.
        if (!events.ids.isEmpty()) {
            EXPECT_EQ(events.ids.last(), "run1-7");
        }
    }
}

// Pieces of one byte also split the UTF-8 Czech letters in the snapshot, so any cut in fill must
// resume byte-exactly.
TEST_F(ConsoleFeedTest, TheStreamIsTheSameInAnyPieces)
{
    write(1, 3);
    ConsoleSnapshot snapshot;
    snapshot.accounting.lines = {QStringLiteral("účtovací řádek")};
    feed.publish(snapshot);
    EventStream whole(feed, {}, 0);
    const QByteArray expected = drain(whole);
    ASSERT_EQ(parse(expected).states, 1);
    for (const qsizetype piece : {1, 2, 7, 100}) {
        EventStream stream(feed, {}, 0);
        EXPECT_EQ(drain(stream, piece), expected) << piece;
    }
}

TEST_F(ConsoleFeedTest, ASlowReaderGetsTheNewestSnapshotOnlyAndTheLinesStillHeld)
{
    EventStream stream(feed, {}, 0);
    // Drains the opening first, so the later read shows only what queued up meanwhile.
    drain(stream);
    // Many snapshots and many lines while the browser reads nothing.
    for (int n = 0; n < 50; ++n) {
        ConsoleSnapshot snapshot;
        snapshot.figures.timeouts = n;
        // Each snapshot differs in timeouts, so each publish counts as news.
        EXPECT_TRUE(feed.publish(snapshot));
    }
    write(1, 100);
    const Events events = parse(drain(stream));
    EXPECT_EQ(events.states, 1);
    EXPECT_EQ(events.lines, lines(96, 100));
    // The figures are serialised under "status".
    EXPECT_EQ(events.lastState["status"].toObject()["timeouts"], 49) << "the newest, not the first queued";

    ConsoleSnapshot same;
    same.figures.timeouts = 49;
    // Equal to the last published snapshot, so publish returns false and nothing is queued.
    EXPECT_FALSE(feed.publish(same)) << "an unchanged snapshot is no news";
    EXPECT_EQ(drain(stream), QByteArray());
}

TEST_F(ConsoleFeedTest, ASnapshotGoesAtMostOnceASecondAndTheNewestWins)
{
    const auto publish = [&](int timeouts) {
        ConsoleSnapshot snapshot;
        snapshot.figures.timeouts = timeouts;
        feed.publish(snapshot);
    };
    publish(1);
    EventStream stream(feed, {}, 0);
    // The first state goes out at once at time 0.
    EXPECT_EQ(parse(drain(stream, 4096, 0)).states, 1);
    publish(2);
    publish(3);
    write(1, 1);
    // One millisecond before the interval has passed since the last state, the queued state is
    // held back but the log line is not.
    const Events early = parse(drain(stream, 4096, EventStream::StateIntervalMs - 1));
    EXPECT_EQ(early.states, 0);
    EXPECT_EQ(early.lines, lines(1, 1)) << "log lines do not wait";
    // At exactly the interval, one state is sent, and it is the newest (3), not the 2 published
    // before it.
    const QByteArray late = drain(stream, 4096, EventStream::StateIntervalMs);
    EXPECT_EQ(parse(late).states, 1);
    EXPECT_TRUE(late.contains("\"timeouts\":3"));
}

TEST_F(ConsoleFeedTest, AQuietStreamSendsAHeartbeat)
{
    // The stream's clock starts at 1000, so heartbeat times count from there.
    EventStream stream(feed, {}, 1000);
    drain(stream, 4096, 1000);
    // At HeartbeatMs after the last send, a lone comment goes out. One millisecond later nothing
    // follows, because the heartbeat restarts the wait.
    EXPECT_EQ(drain(stream, 4096, 1000 + EventStream::HeartbeatMs - 1), QByteArray());
    EXPECT_EQ(drain(stream, 4096, 1000 + EventStream::HeartbeatMs), QByteArray(":\n\n"));
    EXPECT_EQ(drain(stream, 4096, 1000 + EventStream::HeartbeatMs + 1), QByteArray());
}

TEST_F(ConsoleFeedTest, ALineBreakFromOutsideStaysInsideItsEvent)
{
    feed.log().append(
        consoleLine(QStringLiteral("12:00:00.0  <COM TRAP: E-mail to a\r\ndata: {\"t\":\"forged\"}\n\nb")));
    EventStream stream(feed, {}, 0);
    const Events events = parse(drain(stream));
    ASSERT_EQ(events.lines.size(), 1);
    // Once the JSON is decoded, the real line breaks are back in the text.
    EXPECT_TRUE(events.lines.first().endsWith("\n\nb"));
}

TEST_F(ConsoleFeedTest, EachLineCarriesWhatTheAgentKnowsOfItAsFields)
{
    // The fourth to sixth fields become "client", "line" and "trap"; empty strings and -1 are left
    // out.
    feed.log().append({QStringLiteral("12:00:00.0  !Err Klient TCP/IP 10.0.0.7:3 smí jen číst"), QStringLiteral("!Err"),
        QStringLiteral("error"), QStringLiteral("10.0.0.7"), QString(), -1});
    feed.log().append({QStringLiteral("12:00:00.0  <COM TRAP: a to b"), QStringLiteral("<COM"), QStringLiteral("info"),
        QString(), QStringLiteral("101"), 3});
    feed.log().append(consoleLine(QStringLiteral("12:00:00.0  <COM Stav linek")));
    EventStream stream(feed, {}, 0);
    const Events events = parse(drain(stream));
    ASSERT_EQ(events.objects.size(), 3);
    const QJsonObject expected[] = {
        {{"c", "!Err"}, {"s", "error"}, {"t", "12:00:00.0  !Err Klient TCP/IP 10.0.0.7:3 smí jen číst"},
            {"client", "10.0.0.7"}},
        {{"c", "<COM"}, {"s", "info"}, {"t", "12:00:00.0  <COM TRAP: a to b"}, {"line", "101"}, {"trap", 3}},
        {{"c", "<COM"}, {"s", "info"}, {"t", "12:00:00.0  <COM Stav linek"}},
    };
    // Whole-object equality also fails on any extra key.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(events.objects[n], expected[n]) << n;
}

}  // namespace
