#include "platform/StderrMirror.h"

#include "platform/WriteAll.h"

#include <QByteArray>

#include <csignal>

#include <poll.h>
#include <unistd.h>

StderrMirror::StderrMirror() : StderrMirror(STDERR_FILENO) {}

StderrMirror::StderrMirror(int fd) : m_fd(fd)
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool StderrMirror::writeNow(QByteArrayView bytes)
{
    pollfd ready{m_fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
        return false;
    return writeAll(m_fd, bytes) > 0;  // a partial line still went out
}

void StderrMirror::write(QByteArrayView line)
{
    if (m_dropped > m_reported) {
        const QByteArray note = "(" + QByteArray::number(m_dropped - m_reported) + " lines of the log not mirrored)\n";
        if (!writeNow(note)) {
            ++m_dropped;
            return;
        }
        m_reported = m_dropped;
    }
    if (!writeNow(line.first(std::min<qsizetype>(line.size(), MaxLineBytes))))
        ++m_dropped;
}
