/*
 * Tests a mirror that copies log lines onto a blocking descriptor, using a pipe whose reading end
 * the test drains by hand. The write calls queue lines and flush pushes out what the pipe takes.
 * The dropped, hasPending and heldBytes calls report what was discarded, what still waits and how
 * much memory is held. The three tests check that a stalled reader costs only whole lines, later
 * reported as a count. They also check that a reader lagging steadily keeps memory bounded, and
 * that an overlong line is cut on a UTF-8 character boundary.
 */
#include "platform/StderrMirror.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The reading end is non-blocking, so an empty pipe makes read return -1 and ends the loop instead
// of waiting; zero, at end of file, ends it too.
QByteArray readAll(int fd)
{
    QByteArray all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, n);
    return all;
}

// A pipe whose writing end blocks, as standard error does, and whose reader
// the test plays.
struct Pipe {
    // pipe2 makes both ends non-blocking, then fcntl clears the flags of the writing end only, so
    // the mirror meets a writer that can block while the test can read without waiting.
    Pipe()
    {
        ::pipe2(ends, O_NONBLOCK);
        ::fcntl(ends[1], F_SETFL, 0);
    }
    ~Pipe()
    {
        for (const int fd : ends)
            if (fd >= 0)
                ::close(fd);
    }
    // -1 marks an end that is already closed, so the destructor skips it; the first test closes
    // the reading end itself and sets this.
    int ends[2] = {-1, -1};
};

TEST(StderrMirrorTest, AReaderThatStopsReadingNeverBlocksTheWriterAndLosesOnlyWholeCountedLines)
{
    Pipe pipe;
    StderrMirror mirror(pipe.ends[1]);
    // Each line is "line k " padded with 'x' to 99 characters, so 100 bytes with its line feed;
    // 20000 lines make 2,000,000 bytes, far more than the pipe holds, so most must be dropped.
    constexpr int Lines = 20000;
    for (int k = 0; k < Lines; ++k) {
        mirror.write(QStringLiteral("line %1 ").arg(k).leftJustified(99, u'x'));
        if (k % 100 == 99)
            mirror.flush();  // a turn of the loop: returns although nobody reads
    }
    EXPECT_GT(mirror.dropped(), 10000);

    // The reader comes back: it gets what waited, then the count, then what follows.
    QByteArray received;
    // Drains and flushes in turns while output is still pending, capped at 1000 turns; turn 0
    // always runs.
    for (int turn = 0; turn < 1000 && (mirror.hasPending() || turn == 0); ++turn) {
        received += readAll(pipe.ends[0]);
        mirror.flush();
    }
    mirror.write(u"after");
    mirror.flush();
    received += readAll(pipe.ends[0]);

    ASSERT_TRUE(received.endsWith("after\n"));
    // The final line feed is chopped before splitting, so the last element is "after", which the
    // loop below leaves out.
    const QList<QByteArray> lines = received.chopped(1).split('\n');
    const QRegularExpression note(QStringLiteral("^\\((\\d+) lines of the log not mirrored\\)$"));
    long long accounted = 0;
    int previous = -1;
    for (const QByteArray &line : lines.first(lines.size() - 1)) {
        const auto dropped = note.match(QString::fromLatin1(line));
        if (dropped.hasMatch()) {
            accounted += dropped.captured(1).toLongLong();
            continue;
        }
        // A partly written line would be shorter than 99 bytes; field 1 after splitting on spaces
        // is the number k.
        ASSERT_EQ(line.size(), 99) << "only whole lines: " << line.constData();
        const int number = line.split(' ').at(1).toInt();
        EXPECT_GT(number, previous) << "in order";
        previous = number;
        ++accounted;
    }
    // Each note adds the count it reports and each whole line adds one, so every one of the 20000
    // lines must show up exactly once.
    EXPECT_EQ(accounted, Lines) << "every line is either there or counted";

    ::close(pipe.ends[0]);
    pipe.ends[0] = -1;
    const long long dropped = mirror.dropped();
    mirror.write(u"nobody reads this");
    // Writing to a pipe with no reader raises SIGPIPE by default; here the mirror must instead
    // count the line as dropped.
    mirror.flush();  // the reader is gone: no SIGPIPE, the line is counted
    EXPECT_EQ(mirror.dropped(), dropped + 1);
}

TEST(StderrMirrorTest, AReaderThatAlwaysLagsALittleNeverMakesTheMirrorGrow)
{
    Pipe pipe;
    StderrMirror mirror(pipe.ends[1]);
    // Fill the pipe, then take a little less each turn than is written.
    const QString line = QString(99, u'x');
    long long read = 0;
    // Each turn writes 20 lines of 100 bytes and reads at most 1900, so 100 bytes fall behind per
    // turn, 2,000,000 over all turns, which the mirror must shed rather than hold.
    for (int turn = 0; turn < 20000; ++turn) {
        for (int k = 0; k < 20; ++k)
            mirror.write(line);
        mirror.flush();
        char buffer[1900];
        const ssize_t n = ::read(pipe.ends[0], buffer, sizeof buffer);
        read += n > 0 ? n : 0;
    }
    EXPECT_GT(read, 20000LL * 1800) << "the reader was served all along";
    EXPECT_LE(mirror.heldBytes(), 3 * StderrMirror::MaxPendingBytes);
}

TEST(StderrMirrorTest, ALongLineIsCutBetweenCharactersAndKeepsItsLineFeed)
{
    Pipe pipe;
    StderrMirror mirror(pipe.ends[1]);
    // 5000 characters of two UTF-8 bytes each make 10000 bytes, longer than one line may be.
    mirror.write(QString(5000, QChar(u'č')));  // two bytes each
    mirror.write(u"next");
    mirror.flush();
    const QByteArray received = readAll(pipe.ends[0]);
    const QList<QByteArray> lines = received.split('\n');
    // The cut line, "next", and the empty piece after the final line feed.
    ASSERT_EQ(lines.size(), 3);
    // Together these keep the cut line between MaxLineBytes - 3 and MaxLineBytes - 1 bytes, so its
    // line feed still fits.
    EXPECT_LE(lines[0].size() + 1, StderrMirror::MaxLineBytes);
    EXPECT_GE(lines[0].size() + 2, StderrMirror::MaxLineBytes - 1) << "cut at most one character short";
    // Decoding must give only whole 'č' characters, so the cut left no half of a two-byte
    // sequence.
    EXPECT_EQ(QString::fromUtf8(lines[0]), QString(int(lines[0].size() / 2), QChar(u'č')));
    EXPECT_EQ(lines[1], "next");
}

}  // namespace
