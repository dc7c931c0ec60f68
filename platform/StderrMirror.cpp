#include "platform/StderrMirror.h"

#include "platform/BrokenPipe.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include "platform/PosixIo.h"

#include <poll.h>
#include <unistd.h>
#else
#include <cstdio>
#endif

StderrMirror::StderrMirror() : StderrMirror(2) {}

StderrMirror::StderrMirror(int fd) : m_fd(fd)
{
    ignoreBrokenPipe();
}

bool StderrMirror::writeNow(QByteArrayView bytes, int priority)
{
    QByteArray withPriority;
    if (m_journalPriorities) {
        withPriority = '<' + QByteArray::number(priority) + '>' + bytes.toByteArray();
        bytes = withPriority;
    }
#ifdef Q_OS_UNIX
    pollfd ready{m_fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
        return false;
    return posixio::writeAll(m_fd, bytes);
#else
    // No pipe to a stopped reader blocks a Windows service's standard error.
    return std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), stderr) == static_cast<size_t>(bytes.size());
#endif
}

void StderrMirror::write(QByteArrayView line, int priority)
{
    if (m_dropped > m_reported) {
        const QByteArray note = "(" + QByteArray::number(m_dropped - m_reported) + " lines of the log not mirrored)\n";
        if (!writeNow(note, PriorityWarning)) {
            ++m_dropped;
            return;
        }
        m_reported = m_dropped;
    }
    if (!writeNow(line.first(std::min<qsizetype>(line.size(), MaxLineBytes)), priority))
        ++m_dropped;
}
