#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace agentkv {

// A request to give up the work of one thread. Long steps test it; the
// sockets of the thread's transfers are registered here and shut down the
// moment it is made, so a transfer waiting on a silent server (or on the
// reply to its QUIT) ends at once rather than when libcurl next looks.
class Cancellation {
public:
    bool requested() const { return m_requested; }
    void request();
    void clear() { m_requested = false; }

    // For the transfers: a socket opened for this thread's work, and its end.
    int openSocket(int domain, int type, int protocol);
    int closeSocket(int fd);
    // Shuts down every socket open just now, whether or not a stop was asked.
    void shutDownSockets();

private:
    std::atomic<bool> m_requested{false};
    std::mutex m_mutex;  // a socket is closed only under it, so no reused descriptor is shut down
    std::vector<int> m_sockets;
};

}  // namespace agentkv
