#include "platform/StderrMirror.h"

#include "platform/BrokenPipe.h"
#include "platform/PosixIo.h"

#include <QByteArray>


#include <poll.h>
#include <unistd.h>

StderrMirror::StderrMirror() : StderrMirror(STDERR_FILENO) {}

StderrMirror::StderrMirror(int fd) : m_fd(fd)
{
    ignoreBrokenPipe();
}

bool StderrMirror::writeNow(QByteArrayView bytes)
{
    pollfd ready{m_fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
        return false;
    return posixio::writeAll(m_fd, bytes);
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
