#include "platform/StderrMirror.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray readAll(int fd)
{
    QByteArray all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, n);
    return all;
}

TEST(StderrMirrorTest, AReaderThatStopsReadingNeverBlocksTheWriter)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    // The mirror gets a descriptor that would block, as standard error does.
    ::fcntl(ends[1], F_SETFL, 0);
    StderrMirror mirror(ends[1]);
    const QByteArray line = QByteArray(99, 'x') + '\n';
    for (int k = 0; k < 20000; ++k)
        mirror.write(line);  // returns although nobody reads
    EXPECT_GT(mirror.dropped(), 10000);

    const QByteArray first = readAll(ends[0]);
    EXPECT_EQ(first.size() % line.size(), 0) << "only whole lines";
    const long long dropped = mirror.dropped();
    mirror.write("after\n");
    EXPECT_EQ(readAll(ends[0]), "(" + QByteArray::number(dropped) + " lines of the log not mirrored)\nafter\n");

    ::close(ends[0]);
    mirror.write(line);  // the reader is gone: no SIGPIPE, the line is counted
    EXPECT_EQ(mirror.dropped(), dropped + 1);
    ::close(ends[1]);
}

}  // namespace
