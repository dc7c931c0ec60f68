/*
 * Turns on TCP keepalive and sets each timing option whose macro the platform headers define; the
 * option list is fixed at compile time.
 */
#include "platform/DeadPeerDetection.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

struct SocketOption {
    int level;
    int name;
    int value;
};

}  // namespace

bool detectDeadPeer(qintptr descriptor, const DeadPeerTimes &times)
{
#ifdef Q_OS_WIN
    const auto socket = static_cast<SOCKET>(descriptor);
#else
    const auto socket = static_cast<int>(descriptor);
#endif
    const SocketOption options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1},
#ifdef TCP_KEEPIDLE
        {IPPROTO_TCP, TCP_KEEPIDLE, times.idleSeconds},
#endif
#ifdef TCP_KEEPINTVL
        {IPPROTO_TCP, TCP_KEEPINTVL, times.intervalSeconds},
#endif
#ifdef TCP_KEEPCNT
        {IPPROTO_TCP, TCP_KEEPCNT, times.count},
#endif
#ifdef TCP_USER_TIMEOUT
        {IPPROTO_TCP, TCP_USER_TIMEOUT, times.userTimeoutMs},
#endif
    };
    bool ok = true;
    // ok comes last in the && so every option is still tried after one fails; the result is false
    // if any setsockopt failed.
    for (const SocketOption &option : options)
        ok = ::setsockopt(socket, option.level, option.name, reinterpret_cast<const char *>(&option.value),
                 sizeof option.value) == 0 &&
             ok;
    return ok;
}
