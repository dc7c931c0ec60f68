#include "platform/StderrMirror.h"

#include "platform/BrokenPipe.h"
#include "platform/SocketIo.h"

#include <QStringEncoder>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// When so much is gathered, it is written without waiting for the loop to turn.
constexpr qsizetype EagerFlushBytes = 64 * 1024;

}  // namespace

StderrMirror::StderrMirror() : StderrMirror(2) {}

StderrMirror::StderrMirror(int fd) : m_fd(fd)
{
    ignoreBrokenPipe();
#ifdef Q_OS_UNIX
    // A description of its own that does not block, so the shared one (a
    // terminal the shell goes on using) keeps its flags; a socket is sent to
    // without blocking, a regular file never blocks.
    struct stat target {};
    if (::fstat(fd, &target) == 0) {
        if (S_ISSOCK(target.st_mode)) {
            m_socket = true;
        } else if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)) {
            const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
            const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (own >= 0) {
                m_fd = own;
                m_ownDescription = true;
            }
        }
    }
#endif
    m_pending.reserve(EagerFlushBytes * 2);
}

StderrMirror::~StderrMirror()
{
    flush();
#ifdef Q_OS_UNIX
    if (m_ownDescription)
        ::close(m_fd);
#endif
}

bool StderrMirror::gather(QStringView line, int priority)
{
    char prefix[8] = {};
    const int prefixLength = m_journalPriorities ? std::snprintf(prefix, sizeof prefix, "<%d>", priority) : 0;
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    const qsizetype most = std::min<qsizetype>(qsizetype(prefixLength) + 3 * line.size(), MaxLineBytes) + 1;
    if (m_pending.size() - m_sent + most > MaxPendingBytes)
        return false;
    // What the reader took goes once it is as much as what waits: a reader
    // that always lags a little never lets the buffer grow, and no line
    // moves more than once on average.
    if (m_sent > 0 && m_sent >= m_pending.size() - m_sent) {
        m_pending.remove(0, m_sent);
        m_sent = 0;
    }
    // Never more units than the cut keeps: a huge line is not encoded whole.
    const QStringView kept = line.first(std::min<qsizetype>(line.size(), MaxLineBytes));
    const qsizetype start = m_pending.size();
    m_pending.resize(start + prefixLength + 3 * kept.size() + 1);
    char *out = m_pending.data() + start;
    std::copy(prefix, prefix + prefixLength, out);
    QStringEncoder utf8(QStringEncoder::Utf8);
    char *end = utf8.appendToBuffer(out + prefixLength, kept);
    if (end - out > MaxLineBytes - 1) {
        // Cut before a character, not inside one.
        end = out + MaxLineBytes - 1;
        while (end > out && (static_cast<unsigned char>(*end) & 0xC0) == 0x80)
            --end;
    }
    *end++ = '\n';
    m_pending.resize(end - m_pending.data());
    return true;
}

void StderrMirror::write(QStringView line, int priority)
{
    if (m_dropped > m_reported) {
        const QString note = QStringLiteral("(%1 lines of the log not mirrored)").arg(m_dropped - m_reported);
        if (!gather(note, PriorityWarning)) {
            ++m_dropped;
            return;
        }
        m_reported = m_dropped;
    }
    if (!gather(line, priority))
        ++m_dropped;
    if (priority <= PriorityNotice || m_pending.size() - m_sent >= EagerFlushBytes)
        flush();
}

void StderrMirror::flush()
{
    while (hasPending()) {
        const qsizetype written = writeSome(m_pending.constData() + m_sent, m_pending.size() - m_sent);
        if (written == 0)
            return;  // the reader has no room: the rest waits
        if (written < 0) {
            // The reader has gone: what waited for it is lost, and counted.
            m_dropped += std::count(m_pending.cbegin() + m_sent, m_pending.cend(), '\n');
            m_sent = m_pending.size();
            return;
        }
        m_sent += written;
    }
    m_pending.resize(0);  // keeps its room for the next turn
    m_sent = 0;
}

qsizetype StderrMirror::writeSome(const char *data, qsizetype size)
{
#ifdef Q_OS_UNIX
    if (m_socket)
        return SocketIo::send(m_fd, data, size);
    for (;;) {
        ssize_t written;
        if (m_ownDescription) {
            written = ::write(m_fd, data, size_t(size));
        } else {
            // A description that may block: only as much as the reader is
            // known to take at once.
            pollfd ready{m_fd, POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
                return (ready.revents & (POLLERR | POLLHUP)) ? -1 : 0;
            written = ::write(m_fd, data, size_t(std::min<qsizetype>(size, PIPE_BUF)));
        }
        if (written >= 0)
            return written;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
#else
    // No pipe to a stopped reader blocks a Windows service's standard error.
    return qsizetype(std::fwrite(data, 1, size_t(size), stderr)) == size ? size : -1;
#endif
}
