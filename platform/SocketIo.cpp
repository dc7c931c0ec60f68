/*
 * Non-blocking receive and send on a connected socket, each mapping the system result to bytes,
 * peer done, nothing yet or failure. On POSIX the calls retry when a signal interrupts them.
 * unsentBytes reads the send-queue length where SIOCOUTQ exists and reports -1 otherwise.
 */
#include "platform/SocketIo.h"

#include <algorithm>
#include <climits>

#ifdef Q_OS_WIN
#include <winsock2.h>

namespace {

int chunk(qsizetype size)
{
    // Winsock takes an int length, so larger sizes are cut to INT_MAX and the caller sees a
    // partial transfer.
    return int(std::min<qsizetype>(size, INT_MAX));
}

}  // namespace

SocketIo::Received SocketIo::receive(qintptr descriptor, char *buffer, qsizetype capacity)
{
    const int got = ::recv(static_cast<SOCKET>(descriptor), buffer, chunk(capacity), 0);
    if (got > 0)
        return {Received::Outcome::Bytes, got};
    if (got == 0)
        return {Received::Outcome::PeerDone, 0};
    // Would-block means nothing has arrived yet; any other error is a failure.
    return {::WSAGetLastError() == WSAEWOULDBLOCK ? Received::Outcome::NothingYet : Received::Outcome::Failed, 0};
}

qsizetype SocketIo::send(qintptr descriptor, const char *data, qsizetype size)
{
    const int sent = ::send(static_cast<SOCKET>(descriptor), data, chunk(size), 0);
    if (sent >= 0)
        return sent;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

qint64 SocketIo::unsentBytes(qintptr)
{
    return -1;
}

#else
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#endif

SocketIo::Received SocketIo::receive(qintptr descriptor, char *buffer, qsizetype capacity)
{
    for (;;) {
        const ssize_t got = ::recv(int(descriptor), buffer, size_t(capacity), MSG_DONTWAIT);
        if (got > 0)
            return {Received::Outcome::Bytes, got};
        if (got == 0)
            return {Received::Outcome::PeerDone, 0};
        if (errno == EINTR)
            continue;
        return {errno == EAGAIN || errno == EWOULDBLOCK ? Received::Outcome::NothingYet : Received::Outcome::Failed, 0};
    }
}

qsizetype SocketIo::send(qintptr descriptor, const char *data, qsizetype size)
{
#ifdef MSG_NOSIGNAL
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    constexpr int flags = MSG_DONTWAIT | MSG_NOSIGNAL;
#else
    constexpr int flags = MSG_DONTWAIT;  // SIGPIPE is ignored (platform/BrokenPipe.h)
#endif
    for (;;) {
        const ssize_t sent = ::send(int(descriptor), data, size_t(size), flags);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        // A full send buffer returns 0 so the caller tries again later; other errors return -1.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}
qint64 SocketIo::unsentBytes(qintptr descriptor)
{
#ifdef SIOCOUTQ
    int unsent = 0;
    return ::ioctl(int(descriptor), SIOCOUTQ, &unsent) == 0 ? unsent : -1;
#else
    Q_UNUSED(descriptor);
    return -1;
#endif
}
#endif
