#pragma once

#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <QMap>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

// The exchange simulator and a built agent program ("Agent", the window run
// headless, or "tarvo-agentd", the service) as processes on a pseudo-
// terminal, as a user runs them. The simulator keeps the exchange's state
// while the agent is killed, stopped and started again; it reports each
// accounting line it hands out. The program runs from a folder of its own,
// with its Agent.ini beside it.
class AgentAndExchangeProcesses {
public:
    static constexpr int Patience = TestPatienceMs;
    static constexpr const char *FastTimers =
        "[Timer]\r\nInterval=10\r\nMaxTick=5\r\nMaxError=1000\r\nURInterval=20\r\n";

    explicit AgentAndExchangeProcesses(const QString &program = QStringLiteral("Agent"))
        : m_program(program)
    {
        const QString binDir = qEnvironmentVariable("AGENT_BIN_DIR");
        ready = !binDir.isEmpty() && QFile::copy(binDir + u'/' + program, dir.path(program));
        QFile::setPermissions(dir.path(program), QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        writeIni();
        simulator.start(binDir + "/exchange-sim", {"--handouts", dir.path("exchange")});
        ready = ready && simulator.waitForStarted() && waitForSimulator("type help for commands");
    }

    ~AgentAndExchangeProcesses()
    {
        for (QProcess *process : {&agent, &simulator}) {
            process->kill();
            process->waitForFinished(Patience);
        }
    }

    QString accountingFile() const { return dir.path("DATA.NEW"); }
    QString journalFile() const { return dir.path("DATA.NEW.journal"); }

    // more follows the timers' keys (in [Timer] unless it opens a section);
    // setKeys go into [Set].
    void writeIni(const QByteArray &more = {}, const QByteArray &setKeys = {})
    {
        dir.write("Agent.ini", "[Set]\r\nPort=" + dir.path("exchange").toUtf8() + ":9600,N,8,1\r\nUctFile=" +
                                   accountingFile().toUtf8() + "\r\n" + setKeys + FastTimers + more);
    }

    // A command on the simulator's input, done once it printed the answer.
    bool command(const QByteArray &line, const char *answer)
    {
        const qsizetype from = simulatorOutput().size();
        simulator.write(line + '\n');
        return waitForSimulator(answer, from);
    }

    // Waits for text in what the simulator printed after offset from.
    bool waitForSimulator(const char *text, qsizetype from = 0)
    {
        return waitFor([&]() { return simulatorOutput().indexOf(QLatin1String(text), from) >= 0; }, Patience);
    }

    const QString &simulatorOutput()
    {
        m_simulatorOutput += QString::fromUtf8(simulator.readAllStandardOutput());
        return m_simulatorOutput;
    }

    int handedOut() { return static_cast<int>(simulatorOutput().count(QStringLiteral("handed out #"))); }

    // The accounting requests the simulator heard, in order: "04" GetUCT, "05" RepUCT.
    QStringList accountingRequests()
    {
        static const QRegularExpression request(QStringLiteral("<- #\\d+  (0[45])  \\|"));
        QStringList found;
        for (auto match = request.globalMatch(simulatorOutput()); match.hasNext();)
            found << match.next().captured(1);
        return found;
    }

    QString programPath() const { return dir.path(m_program); }

    // The mail library beside the program: a fixture library (its file in
    // the fixtures folder) under the name the agent loads.
    bool putMailLibrary(const QString &fixture)
    {
        return QFile::copy(QStringLiteral(FIXTURE_MAIL_DIR "/") + fixture, dir.path("libagentkv.so"));
    }

    bool startAgent() { return launchAgent(programPath(), {}) && waitForLog("-OK- Otevření sériového portu"); }

    // Starts the agent through another program (a shell that redirects it).
    bool launchAgent(const QString &program, const QStringList &arguments)
    {
        m_agentOutput.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("AGENT_LOG_STDERR", "1");
        for (auto [name, value] : environment.asKeyValueRange())
            env.insert(name, value);
        agent.setProcessEnvironment(env);
        const rlim_t limit = rlim_t(descriptorLimit);
        agent.setChildProcessModifier([limit]() {
            if (limit > 0) {
                const rlimit both{limit, limit};
                ::setrlimit(RLIMIT_NOFILE, &both);
            }
        });
        // The agent's own files (the TRAP journal) land in the test's folder.
        agent.setWorkingDirectory(dir.path(QString()));
        agent.start(program, arguments);
        return agent.waitForStarted(Patience);
    }

    // Waits until the agent has stopped itself at the fault point that
    // AGENT_FAULT_POINT in its environment names.
    bool waitUntilStopped()
    {
        return waitFor([&]() { return processState(agent.processId()) == 'T'; }, Patience);
    }

    // The state letter of /proc/PID/stat: 'R' running, 'S' sleeping, 'T' stopped…
    static char processState(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const qsizetype end = text.lastIndexOf(')');
        return end >= 0 && end + 2 < text.size() ? text.at(end + 2) : 0;
    }

    void killAgent()
    {
        agent.kill();
        agent.waitForFinished(Patience);
    }

    // SIGTERM: the orderly stop; true when it ended well.
    bool stopAgent()
    {
        agent.terminate();
        const bool finished = agent.waitForFinished(Patience);
        if (finished && agent.exitStatus() == QProcess::NormalExit && agent.exitCode() == 0)
            return true;
        // What the agent said last tells why, where the test alone cannot.
        agentLog();
        std::fprintf(stderr, "the agent did not stop cleanly (%s, status %d, code %d); it last wrote:\n%s\n",
            finished ? "ended" : "still running", int(agent.exitStatus()), agent.exitCode(),
            m_agentOutput.right(4000).constData());
        return false;
    }

    // All the agent wrote on standard error in this run, as read so far.
    const QByteArray &agentOutput() const { return m_agentOutput; }

    // The agent's log lines of this run, without time stamps.
    QStringList agentLog()
    {
        m_agentOutput += agent.readAllStandardError();
        static const QRegularExpression logLine(R"(^\d{1,2}:\d\d:\d\d\.\d  (.*)$)");
        QStringList lines;
        for (const QString &line : QString::fromUtf8(m_agentOutput).split('\n', Qt::SkipEmptyParts))
            if (const auto match = logLine.match(line); match.hasMatch())
                lines << match.captured(1);
        return lines;
    }

    int logged(const QString &start)
    {
        const QStringList lines = agentLog();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); }));
    }

    bool waitForLog(const QString &start)
    {
        return waitFor([&]() { return logged(start) > 0; }, Patience);
    }

    bool waitForFile(const QByteArray &content)
    {
        return waitFor([&]() { return dir.read("DATA.NEW") == content; }, Patience);
    }

    TempDir dir;
    QProcess simulator;
    QProcess agent;
    bool ready = false;
    // Added to the agent's environment at its next start.
    QMap<QString, QString> environment;
    // The descriptors the agent may hold (soft and hard); 0: as inherited.
    int descriptorLimit = 0;

private:
    QString m_program;
    QString m_simulatorOutput;
    QByteArray m_agentOutput;
};
