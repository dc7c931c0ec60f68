/*
 * Takes one connection off a listening socket and sorts the result into outcomes, with a Windows
 * and a POSIX body for the same four functions. acceptConnection makes the new socket non-blocking
 * (and close-on-exec on POSIX). It gets the peer address through addressText from what accept
 * filled in, and maps a failure's error code to NoneWaiting, ConnectionLost or Failed.
 * closeConnection releases a descriptor, while shutDownConnection only ends traffic. peerHasClosed
 * peeks one byte, so any data waiting stays for the real read.
 */
#include "platform/AcceptConnection.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Taken from what accept() returned: once the peer has gone, the socket
// itself can no longer tell.
QString addressText(const sockaddr_storage &peer)
{
    // Sized for the longer IPv6 form, so an IPv4 address fits too.
    char text[INET6_ADDRSTRLEN] = {};
    const void *address = nullptr;
    if (peer.ss_family == AF_INET)
        address = &reinterpret_cast<const sockaddr_in &>(peer).sin_addr;
    else if (peer.ss_family == AF_INET6)
        address = &reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr;
    // Any family other than IPv4 or IPv6, or a failed conversion, yields an empty string.
    if (!address || !::inet_ntop(peer.ss_family, address, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

}  // namespace

#ifdef Q_OS_WIN

AcceptResult acceptConnection(qintptr listener)
{
    AcceptResult result;
    sockaddr_storage peer{};
    int peerLength = sizeof peer;
    const SOCKET accepted = ::accept(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr *>(&peer), &peerLength);
    if (accepted != INVALID_SOCKET) {
        u_long nonBlocking = 1;
        ::ioctlsocket(accepted, FIONBIO, &nonBlocking);
        result.outcome = AcceptResult::Outcome::Accepted;
        result.descriptor = static_cast<qintptr>(accepted);
        result.peerAddress = addressText(peer);
        return result;
    }
    const int error = ::WSAGetLastError();
    // On Windows the reason is the bare WSA error number after "WSA ".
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

void shutDownConnection(qintptr descriptor)
{
    ::shutdown(static_cast<SOCKET>(descriptor), SD_BOTH);
}

bool peerHasClosed(qintptr descriptor)
{
    // Accepted sockets do not block: a peek tells a close from silence.
    char byte = 0;
    const int got = ::recv(static_cast<SOCKET>(descriptor), &byte, 1, MSG_PEEK);
    // Zero bytes is an orderly close, and an error other than would-block is a reset or other
    // failure. A peeked byte, or would-block, means the connection still stands.
    return got == 0 || (got == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

#else

namespace {

int acceptNonBlocking(int listener, sockaddr_storage &peer)
{
    socklen_t peerLength = sizeof peer;
    auto *address = reinterpret_cast<sockaddr *>(&peer);
#ifdef Q_OS_LINUX
    // accept4 sets non-blocking and close-on-exec as it creates the descriptor. Elsewhere fcntl
    // sets them afterwards, OR-ing O_NONBLOCK into the existing status flags.
    return ::accept4(listener, address, &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int fd = ::accept(listener, address, &peerLength);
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
    sockaddr_storage peer{};
    int fd;
    // Retried while a signal interrupts the call; peer is filled in again by each try.
    do
        fd = acceptNonBlocking(static_cast<int>(listener), peer);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        result.outcome = AcceptResult::Outcome::Accepted;
        result.descriptor = fd;
        result.peerAddress = addressText(peer);
        return result;
    }
    const int error = errno;
    result.error = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    // Where EWOULDBLOCK equals EAGAIN, a second case label would be a duplicate, which does not
    // compile.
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
    // Anything else, such as running out of descriptors, is Failed, with its strerror text.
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

void shutDownConnection(qintptr descriptor)
{
    ::shutdown(static_cast<int>(descriptor), SHUT_RDWR);
}

bool peerHasClosed(qintptr descriptor)
{
    char byte = 0;
    ssize_t got;
    do
        got = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    // MSG_DONTWAIT keeps the peek from waiting even on a blocking socket. After EINTR retries,
    // zero is an orderly close and an error other than would-block is a reset or failure.
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}
#endif
