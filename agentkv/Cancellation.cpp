/*
 * Keeps one thread's open sockets under a mutex so a cancel request can shut them all down at once
 * and refuse new ones.
 */
#include "agentkv/Cancellation.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace agentkv {

void Cancellation::request()
{
    // Set before the sockets are shut, so an openSocket that takes the lock afterwards returns -1.
    m_requested = true;
    shutDownSockets();
}

int Cancellation::openSocket(int domain, int type, int protocol)
{
    std::lock_guard lock(m_mutex);
    if (m_requested)
        return -1;  // the connection fails at once
    const int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        m_sockets.push_back(fd);
    return fd;
}

int Cancellation::closeSocket(int fd)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_sockets, fd);
    return ::close(fd);
}

void Cancellation::shutDownSockets()
{
    std::lock_guard lock(m_mutex);
    for (const int fd : m_sockets)
        ::shutdown(fd, SHUT_RDWR);
}

}  // namespace agentkv
