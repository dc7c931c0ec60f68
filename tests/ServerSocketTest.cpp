#include "common/Clock.h"
#include "gateway/ServerSocket.h"
#include "support/QtPrinters.h"
#include "support/RecordingLog.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Raw sockets: they get their descriptors before the test takes the rest away.
int connectingSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    return fd;
}

TEST(ServerSocketTest, AcceptingResumesOnceDescriptorsAreFreeAgain)
{
    RecordingLog log;
    SystemClock systemClock;
    ServerSocket server(log, systemClock);
    ASSERT_TRUE(server.open(0));

    std::vector<int> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(connectingSocket(server.port()));

    // Use up every descriptor the process may have.
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    tight.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);

    QElapsedTimer clock;
    clock.start();
    const bool failed = waitFor([&]() { return server.failedAccepts() >= 3; });  // several retries
    const qint64 elapsedMs = clock.elapsed();
    const size_t acceptedWhileFull = server.clientCount();
    const int triedWhileFull = server.failedAccepts();

    for (const int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);

    ASSERT_TRUE(failed);
    EXPECT_TRUE(log.lines.first().startsWith("!Err Chyba přijetí spojení TCP/IP: ")) << log.lines.first().toStdString();
    EXPECT_EQ(acceptedWhileFull, 0u);
    // Paused between tries, not spinning: a spinning loop tries thousands of
    // times; a pause of its own before each try allows one per pause at most
    // (a timer may fire a little early, hence half a pause).
    EXPECT_LE(triedWhileFull, elapsedMs / (ServerSocket::AcceptRetryMs / 2) + 2);
    EXPECT_TRUE(waitFor([&]() { return server.clientCount() == clients.size(); }));
    // One line per run of failures, not one per retry (a descriptor that the
    // process freed meanwhile may have let a client in between two runs).
    EXPECT_LE(log.lines.size(), static_cast<qsizetype>(clients.size()));
    for (const int fd : clients)
        ::close(fd);
}

// At the client cap a new connection makes the agent look for clients that
// have closed. One that only half-closed, after asking, with its answers
// still waiting in the agent, keeps its place and gets them all; the
// newcomer is turned away. The connection comes in before the loop has seen
// the half-close: the accepting runs at once, without the loop.
TEST(ServerSocketTest, AtTheCapAClientThatHalfClosedKeepsItsPlaceAndItsAnswers)
{
    RecordingLog log;
    SystemClock systemClock;
    ServerSocket server(log, systemClock);
    ClientAccess access;
    access.maxClients = 1;
    server.setAccess(access);
    ASSERT_TRUE(server.open(0, QHostAddress(QHostAddress::LocalHost)));

    const int asking = connectingSocket(server.port());
    ASSERT_TRUE(waitFor([&]() { return server.clientCount() == 1; }));
    ClientConnection *const client = server.FindClient(ClientHandle{1});
    ASSERT_NE(client, nullptr);
    // Answers until the system takes no more and some wait in the agent.
    const QByteArray answer(8 * 1024, 'a');
    qint64 sent = 0;
    for (ClientSockets::Delivery delivery = ClientSockets::Delivery::HandedOver;
         delivery == ClientSockets::Delivery::HandedOver;) {
        delivery = server.sendToClient(*client, answer);
        ASSERT_NE(delivery, ClientSockets::Delivery::Refused);
        sent += answer.size();
    }
    ASSERT_EQ(::shutdown(asking, SHUT_WR), 0);

    const int newcomer = connectingSocket(server.port());
    pollfd connected{newcomer, POLLOUT, 0};
    ASSERT_EQ(::poll(&connected, 1, 60000), 1) << "the kernel completes the connection";
    server.acceptPending();
    EXPECT_EQ(server.clientCount(), 1u);
    EXPECT_EQ(log.lines, QStringList{"!Err Spojení TCP/IP z 127.0.0.1 odmítnuto: připojeno již nejvíce klientů (1)"});

    // The one who asked reads everything, then the agent closes it.
    qint64 received = 0;
    bool ended = false;
    ASSERT_TRUE(waitFor([&]() {
        char buffer[16 * 1024];
        for (ssize_t got; (got = ::recv(asking, buffer, sizeof buffer, 0)) != 0;) {
            if (got < 0)
                return false;
            received += got;
        }
        ended = true;
        return true;
    }));
    EXPECT_TRUE(ended);
    EXPECT_EQ(received, sent);
    ::close(asking);
    ::close(newcomer);
}

}  // namespace
