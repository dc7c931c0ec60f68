#include "platform/DeadPeerDetection.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

template <typename Socket>
bool setOption(Socket socket, int level, int name, int value)
{
    return ::setsockopt(socket, level, name, reinterpret_cast<const char *>(&value), sizeof value) == 0;
}

}  // namespace

bool detectDeadPeer(qintptr descriptor, const DeadPeerTimes &times)
{
#ifdef Q_OS_WIN
    const auto socket = static_cast<SOCKET>(descriptor);
#else
    const auto socket = static_cast<int>(descriptor);
#endif
    bool ok = setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    ok = setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, times.idleSeconds) && ok;
#endif
#ifdef TCP_KEEPINTVL
    ok = setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, times.intervalSeconds) && ok;
#endif
#ifdef TCP_KEEPCNT
    ok = setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, times.count) && ok;
#endif
#ifdef TCP_USER_TIMEOUT
    ok = setOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, times.userTimeoutMs) && ok;
#endif
    return ok;
}
