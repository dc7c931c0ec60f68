// The status endpoint of the service program under attack: slow 1 MB
// headers, 1,000 idle connections, malformed request lines and pipelined
// requests nobody reads, all at once. The agent's memory stays bounded, the
// gateway on port 1234 keeps answering, and the page loads afterwards. It
// prints what it measured (memory, descriptors, gateway answers); run it
// with AGENT_BIN_DIR pointing at an optimised build for the real figures.
#include "engine/AgentEnvironment.h"
#include "status/StatusServer.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/HttpAttack.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int PhaseMs = 6000;

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// User and system time the process has used, in milliseconds.
qint64 cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

int descriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A gateway client asking for a record over and over, one request at a
// time, and the agent's memory sampled meanwhile.
struct Phase {
    int answered = 0;
    int wrong = 0;  // answers that were not the record's
    qint64 slowestMs = 0;
    qint64 mostKiB = 0;
    int mostDescriptors = 0;
    qint64 agentCpuMs = 0;
};

Phase runPhase(QTcpSocket &gateway, qint64 pid, int ms)
{
    Phase phase;
    const qint64 cpuBefore = cpuMs(pid);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QElapsedTimer asked;
        asked.start();
        gateway.write(QByteArray::fromHex("000205"));
        QByteArray reply;
        waitFor(
            [&]() {
                reply += gateway.readAll();
                return reply.size() >= 6;
            },
            2000);
        if (reply == QByteArray::fromHex("0002050a0b0c"))
            ++phase.answered;
        else if (!reply.isEmpty())
            ++phase.wrong;
        phase.slowestMs = std::max(phase.slowestMs, asked.elapsed());
        if (phase.answered % 50 == 0) {
            phase.mostKiB = std::max(phase.mostKiB, residentKiB(pid));
            phase.mostDescriptors = std::max(phase.mostDescriptors, descriptors(pid));
        }
    }
    phase.agentCpuMs = cpuMs(pid) - cpuBefore;
    return phase;
}

QByteArray fetch(quint16 port, const QByteArray &request, const QByteArray &until)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(5000))
        return {};
    client.write(request);
    QByteArray received;
    waitFor(
        [&]() {
            received += client.readAll();
            return received.contains(until) || client.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return received;
}

TEST(StatusAttackProcessTest, TheEndpointHoldsAndTheGatewayKeepsAnswering)
{
    // The attack alone holds over a thousand sockets.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    AgentAndExchangeProcesses p(QStringLiteral("tarvo-agentd"));
    ASSERT_TRUE(p.ready);
    const quint16 statusPort = freePort();
    p.writeIni({}, "StatusPort=" + QByteArray::number(statusPort) + "\r\n");
    // The sanitizer keeps freed memory a while; a small quarantine lets the
    // figures show the agent's own.
    p.environment.insert("ASAN_OPTIONS", "quarantine_size_mb=4:detect_leaks=0");
    ASSERT_TRUE(p.startAgent());
    ASSERT_TRUE(p.waitForLog("-OK- Otevření stavové služby HTTP na 127.0.0.1:" + QString::number(statusPort)));
    ASSERT_TRUE(p.waitForLog("<COM Načtena čísla linek"));
    ASSERT_TRUE(p.command("record 2 5 0A0B0C", "record"));
    const qint64 pid = p.agent.processId();

    QTcpSocket gateway;
    gateway.connectToHost(QHostAddress::LocalHost, AgentEnvironment::ProductPort);
    ASSERT_TRUE(gateway.waitForConnected(5000));
    // Warmed up: the page and the figures served once.
    ASSERT_TRUE(
        fetch(statusPort, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "</html>").contains("</html>"));
    const Phase before = runPhase(gateway, pid, PhaseMs);
    const qint64 beforeKiB = residentKiB(pid);

    HttpAttack attack(statusPort, HttpAttack::Plan{});
    const Phase during = runPhase(gateway, pid, PhaseMs);
    const HttpAttack::Figures attacked = attack.figures();
    attack.stop();

    // Served again once the attackers have gone.
    ASSERT_TRUE(waitFor([&]() { return p.agent.state() == QProcess::Running; }));
    const QByteArray page = fetch(statusPort, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "</html>");
    const QByteArray script =
        fetch(statusPort, "GET /console.js HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "connect();\n})();");
    const QByteArray events = fetch(statusPort, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "\"lines\":[");
    const Phase after = runPhase(gateway, pid, PhaseMs);
    const qint64 afterKiB = residentKiB(pid);

    std::printf(
        "agent memory (RSS): before %lld KiB, most during the attack %lld KiB, after %lld KiB\n"
        "agent descriptors: most before %d, most during %d\n"
        "gateway answers in %d ms: before %d (slowest %lld ms), during %d (slowest %lld ms), after %d\n"
        "agent CPU time in those %d ms: before %lld ms, during %lld ms, after %lld ms\n"
        "attack: %d idle connections made, %d closed by the agent, %d still open at the end;\n"
        "        %d slow 1 MB headers, %d cut off by the agent, the longest after %lld bytes;\n"
        "        %d malformed requests, %d closed by the agent (%d with a 4xx/5xx answer seen);\n"
        "        %d pipelining connections wrote %lld bytes of requests and read nothing\n",
        beforeKiB, during.mostKiB, afterKiB, before.mostDescriptors, during.mostDescriptors, PhaseMs, before.answered,
        before.slowestMs, during.answered, during.slowestMs, after.answered, PhaseMs, before.agentCpuMs,
        during.agentCpuMs, after.agentCpuMs, attacked.idleOpened, attacked.idleClosedByServer, attacked.idleStillOpen,
        attacked.slowConnections, attacked.slowClosedByServer, attacked.slowMostBytesTaken, attacked.malformedSent,
        attacked.malformedClosedByServer, attacked.malformedRefused, attacked.pipelinedConnections,
        attacked.pipelinedBytes);

    EXPECT_TRUE(page.startsWith("HTTP/1.1 200") && page.contains("</html>")) << page.left(300).toStdString();
    EXPECT_TRUE(script.startsWith("HTTP/1.1 200")) << script.left(300).toStdString();
    EXPECT_TRUE(events.contains("event: state")) << events.left(300).toStdString();
    // Memory: the connections' pools, not the attackers' bytes.
    EXPECT_LT(during.mostKiB - beforeKiB, 32 * 1024);
    EXPECT_LT(afterKiB - beforeKiB, 32 * 1024);
    // The endpoint's share of descriptors and no more.
    EXPECT_LE(during.mostDescriptors, before.mostDescriptors + StatusServer::MostConnections + 8);
    // A header never reaches the attacker's megabyte: the pool refuses it.
    EXPECT_GT(attacked.slowClosedByServer, 0);
    EXPECT_LT(attacked.slowMostBytesTaken, 256 * 1024);
    EXPECT_GT(attacked.malformedClosedByServer, 0);
    EXPECT_GT(attacked.idleClosedByServer, 0) << "beyond their addresses' share";
    // The gateway goes on answering: no request waits long, and the pace of
    // a client that asks as fast as it can does not collapse (it shares the
    // agent's one thread with the attack, and two cores with the attackers).
    EXPECT_LT(during.slowestMs, 1000);
    EXPECT_EQ(before.wrong + during.wrong + after.wrong, 0);
    EXPECT_GT(during.answered, before.answered / 4);
    EXPECT_TRUE(p.stopAgent());
}

}  // namespace
