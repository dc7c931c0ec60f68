/*
 * Drives the status-service attack scenario against an agent started through
 * AgentAndExchangeProcesses and fills a StatusAttackRun. run sets up a free status port, starts
 * the agent and fetches the page once. It then times three gateway phases with runPhase: before,
 * during an HttpAttack, and after it. The page, script and event stream are fetched between
 * stopping the attack and the last phase. runPhase keeps one record request in flight at a time on
 * one gateway socket and samples the agent through ProcessFigures. report turns the figures into
 * text.
 */
#include "support/StatusAttackRun.h"

#include "engine/AgentEnvironment.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/ProcessFigures.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/resource.h>

namespace {

const QByteArray kRecordRequest = QByteArray::fromHex("000205");
const QByteArray kRecordAnswer = QByteArray::fromHex("0002050a0b0c");

quint16 freePort()
{
    // Listening on port 0 lets the system choose a free port; the probe closes when the function
    // returns, leaving the port for the agent.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Asks the record again and again for ms, each request once the last was
// answered, and samples the agent meanwhile.
StatusAttackRun::Phase runPhase(QTcpSocket &gateway, qint64 pid, int ms)
{
    StatusAttackRun::Phase phase;
    const qint64 cpuBefore = ProcessFigures::cpuMs(pid);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // A stalled request ends the phase at once, since waitFor has already spent TestPatienceMs on
    // it.
    while (clock.elapsed() < ms && !phase.stalled) {
        QElapsedTimer asked;
        asked.start();
        gateway.write(kRecordRequest);
        phase.stalled = !waitFor([&]() {
            // Answers may arrive in pieces or together, so received keeps any bytes beyond one
            // answer for the next request.
            received += gateway.readAll();
            return received.size() >= kRecordAnswer.size();
        });
        if (!phase.stalled) {
            // Only the first kRecordAnswer.size() bytes are compared, and they are then removed so
            // the next answer starts at the front.
            if (received.first(kRecordAnswer.size()) == kRecordAnswer)
                ++phase.answered;
            else
                ++phase.wrong;
            received.remove(0, kRecordAnswer.size());
        }
        // A stalled request is counted too, so a stall shows as a slowest time of about
        // TestPatienceMs.
        phase.slowestMs = std::max(phase.slowestMs, asked.elapsed());
        // The sum is 1, 51, 101 and so on: memory and descriptors are sampled on the first answer
        // of the phase and on every 50th after it.
        if ((phase.answered + phase.wrong) % 50 == 1) {
            phase.mostKiB = std::max(phase.mostKiB, ProcessFigures::residentKiB(pid));
            phase.mostDescriptors = std::max(phase.mostDescriptors, ProcessFigures::descriptors(pid));
        }
    }
    // CPU time is the difference over this phase alone, not the agent's total.
    phase.agentCpuMs = ProcessFigures::cpuMs(pid) - cpuBefore;
    return phase;
}

QByteArray fetch(quint16 port, const QByteArray &request, const QByteArray &until)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(TestPatienceMs))
        return {};
    client.write(request);
    QByteArray received;
    // The result of waitFor is ignored, so after a timeout fetch still returns whatever came.
    waitFor([&]() {
        received += client.readAll();
        return received.contains(until) || client.state() == QAbstractSocket::UnconnectedState;
    });
    return received;
}

// With close false there is no "Connection: close", for /events, whose answer stays open; fetch
// returns once until has been seen.
QByteArray get(quint16 port, const char *path, const QByteArray &until, bool close = true)
{
    return fetch(port,
        QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n",
        until);
}

}  // namespace

StatusAttackRun StatusAttackRun::run(AgentAndExchangeProcesses &p, int phaseMs)
{
    StatusAttackRun result;
    // The attack alone holds over a thousand sockets.
    rlimit limit{};
    // The soft descriptor limit is raised to the hard one, because this process holds all the
    // attack's sockets.
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const quint16 statusPort = freePort();
    // The empty first argument and the StatusPort line go into the agent's Agent.ini before it
    // starts.
    p.writeIni({}, "StatusPort=" + QByteArray::number(statusPort) + "\r\n");
    // The sanitizer keeps freed memory a while; a small quarantine lets the
    // figures show the agent's own.
    p.environment.insert("ASAN_OPTIONS", "quarantine_size_mb=4:detect_leaks=0");
    // Each step runs only if the one before succeeded, and runPhase relies on the record command
    // having succeeded here.
    if (!p.ready || !p.startAgent() ||
        !p.waitForLog("-OK- Otevření stavové služby HTTP na 127.0.0.1:" + QString::number(statusPort)) ||
        !p.waitForLog("<COM Načtena čísla linek") || !p.command("record 2 5 0A0B0C", "record")) {
        // The agent's log is attached so a failed start shows what the agent reported.
        result.problem = QStringLiteral("the agent did not start:\n") + p.agentLog().join(u'\n');
        return result;
    }
    const qint64 pid = p.agent.processId();
    QTcpSocket gateway;
    gateway.connectToHost(QHostAddress::LocalHost, AgentEnvironment::ProductPort);
    // Warmed up: the page and the figures served once.
    if (!gateway.waitForConnected(TestPatienceMs) || !get(statusPort, "/", "</html>").contains("</html>")) {
        result.problem = QStringLiteral("no gateway or no page before the attack");
        return result;
    }
    result.before = runPhase(gateway, pid, phaseMs);
    result.beforeKiB = ProcessFigures::residentKiB(pid);

    // The attack runs for as long as this object exists, which spans the during phase.
    HttpAttack attack(statusPort, HttpAttack::Plan{});
    result.during = runPhase(gateway, pid, phaseMs);
    // The figures are taken before stop, so "still open at the end" means at the end of the during
    // phase.
    result.attacked = attack.figures();
    attack.stop();

    // Fetched after the attack has stopped and before the after phase, as the header states.
    result.page = get(statusPort, "/", "</html>");
    result.script = get(statusPort, "/console.js", "connect();\n})();");
    result.events = get(statusPort, "/events", "\"lines\":[", false);
    // The after phase shows whether the gateway recovers once the attack is gone.
    result.after = runPhase(gateway, pid, phaseMs);
    result.afterKiB = ProcessFigures::residentKiB(pid);
    return result;
}

QString StatusAttackRun::report(int phaseMs) const
{
    // Argument order must match the format: qint64 fields take %lld and int fields %d, and phaseMs
    // appears twice.
    return QString::asprintf(
        "agent memory (RSS): before %lld KiB, most during the attack %lld KiB, after %lld KiB\n"
        "agent descriptors: most before %d, most during %d\n"
        "gateway answers in %d ms: before %d (slowest %lld ms), during %d (slowest %lld ms), after %d (slowest %lld ms)\n"
        "agent CPU time in those %d ms: before %lld ms, during %lld ms, after %lld ms\n"
        "attack: %d idle connections made, %d closed by the agent, %d still open at the end;\n"
        "        %d slow 1 MB headers, %d cut off by the agent, the longest after %lld bytes;\n"
        "        %d malformed requests, %d closed by the agent (%d with a 4xx/5xx answer seen);\n"
        "        %d pipelining connections wrote %lld bytes of requests and read nothing\n",
        beforeKiB, during.mostKiB, afterKiB, before.mostDescriptors, during.mostDescriptors, phaseMs, before.answered,
        before.slowestMs, during.answered, during.slowestMs, after.answered, after.slowestMs, phaseMs,
        before.agentCpuMs, during.agentCpuMs, after.agentCpuMs, attacked.idleOpened, attacked.idleClosedByServer,
        attacked.idleStillOpen, attacked.slowConnections, attacked.slowClosedByServer, attacked.slowMostBytesTaken,
        attacked.malformedSent, attacked.malformedClosedByServer, attacked.malformedRefused,
        attacked.pipelinedConnections, attacked.pipelinedBytes);
}
