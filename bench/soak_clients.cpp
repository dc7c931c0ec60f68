// The clients of the soak run: for a given time, one after another in a few
// parallel lanes, each connection picks a behaviour at random: ask and read
// the answer; ask and half-close, then read; ask many times and never read;
// connect and vanish at once (a reset). Prints one line of counts:
//   clients connected, answered, half-closed-and-answered, never-read,
//   vanished, and how each connection ended (closed by the agent, or by us).
//
//   soak_clients PORT SECONDS [LANES]
//
// Plain POSIX, no Qt, nothing of the agent: what it measures is the agent.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Counts {
    long connected = 0;
    long refused = 0;
    long answered = 0;
    long halfClosedAnswered = 0;
    long neverRead = 0;
    long vanished = 0;
    long closedByAgent = 0;
    long unanswered = 0;
};

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Waits up to timeoutMs for bytes; >0 bytes read, 0 closed by the peer, -1 none in time.
int readSome(int fd, int timeoutMs)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1)
        return -1;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? static_cast<int>(n) : 0;
}

const unsigned char kRequests[][3] = {{0x00, 0x16, 0x00}, {0x00, 0x0E, 0x00}, {0x00, 0x00, 0x00}, {0x04, 0x00, 0x00}};

void lane(int port, std::chrono::steady_clock::time_point end, unsigned seed, Counts &counts)
{
    std::mt19937 random(seed);
    while (std::chrono::steady_clock::now() < end) {
        const int fd = connectTo(port);
        if (fd < 0) {
            ++counts.refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        ++counts.connected;
        const auto &request = kRequests[random() % 4];
        switch (random() % 4) {
        case 0: {  // ask, read
            (void)!::write(fd, request, 3);
            const int got = readSome(fd, 3000);
            got > 0 ? ++counts.answered : got == 0 ? ++counts.closedByAgent : ++counts.unanswered;
            break;
        }
        case 1: {  // ask, half-close, read
            (void)!::write(fd, request, 3);
            ::shutdown(fd, SHUT_WR);
            const int got = readSome(fd, 3000);
            got > 0 ? ++counts.halfClosedAnswered : got == 0 ? ++counts.closedByAgent : ++counts.unanswered;
            break;
        }
        case 2: {  // ask and ask, never read, for a while
            const int rounds = 200 + static_cast<int>(random() % 2000);
            for (int k = 0; k < rounds; ++k)
                if (::send(fd, request, 3, MSG_NOSIGNAL) != 3)
                    break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 800));
            ++counts.neverRead;
            break;
        }
        default: {  // vanish: a reset instead of a goodbye
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            if (random() % 2)
                (void)!::write(fd, request, 3);
            ++counts.vanished;
            break;
        }
        }
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: soak_clients PORT SECONDS [LANES]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int seconds = std::atoi(argv[2]);
    const int lanes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 8;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<Counts> counts(static_cast<size_t>(lanes));
    std::vector<std::thread> threads;
    for (int k = 0; k < lanes; ++k)
        threads.emplace_back(lane, port, end, 1234u + static_cast<unsigned>(k), std::ref(counts[static_cast<size_t>(k)]));
    for (auto &t : threads)
        t.join();
    Counts all;
    for (const Counts &c : counts) {
        all.connected += c.connected;
        all.refused += c.refused;
        all.answered += c.answered;
        all.halfClosedAnswered += c.halfClosedAnswered;
        all.neverRead += c.neverRead;
        all.vanished += c.vanished;
        all.closedByAgent += c.closedByAgent;
        all.unanswered += c.unanswered;
    }
    std::printf("result connected=%ld refused=%ld answered=%ld half_closed_answered=%ld never_read=%ld vanished=%ld "
                "closed_by_agent=%ld unanswered=%ld\n",
                all.connected, all.refused, all.answered, all.halfClosedAnswered, all.neverRead, all.vanished,
                all.closedByAgent, all.unanswered);
    return 0;
}
