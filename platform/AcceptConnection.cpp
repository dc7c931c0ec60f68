#include "platform/AcceptConnection.h"

#ifdef Q_OS_WIN
#include <winsock2.h>

AcceptResult acceptConnection(qintptr listener)
{
    AcceptResult result;
    const SOCKET accepted = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
        u_long nonBlocking = 1;
        ::ioctlsocket(accepted, FIONBIO, &nonBlocking);
        result.outcome = AcceptResult::Outcome::Accepted;
        result.descriptor = static_cast<qintptr>(accepted);
        return result;
    }
    const int error = ::WSAGetLastError();
    result.error = QStringLiteral("WSA %1").arg(error);
    result.outcome = error == WSAEWOULDBLOCK  ? AcceptResult::Outcome::NoneWaiting
                     : error == WSAECONNRESET ? AcceptResult::Outcome::ConnectionLost
                                              : AcceptResult::Outcome::Failed;
    return result;
}

void closeConnection(qintptr descriptor)
{
    ::closesocket(static_cast<SOCKET>(descriptor));
}

#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int acceptNonBlocking(int listener)
{
#ifdef Q_OS_LINUX
    return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
#endif
}

}  // namespace

AcceptResult acceptConnection(qintptr listener)
{
    AcceptResult result;
    int fd;
    do
        fd = acceptNonBlocking(static_cast<int>(listener));
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        result.outcome = AcceptResult::Outcome::Accepted;
        result.descriptor = fd;
        return result;
    }
    const int error = errno;
    result.error = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        result.outcome = AcceptResult::Outcome::NoneWaiting;
        break;
    // The peer gave up, or a firewall refused it: only this connection is lost.
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
        result.outcome = AcceptResult::Outcome::ConnectionLost;
        break;
    default:
        result.outcome = AcceptResult::Outcome::Failed;
        break;
    }
    return result;
}

void closeConnection(qintptr descriptor)
{
    ::close(static_cast<int>(descriptor));
}
#endif
