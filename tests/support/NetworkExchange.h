#pragma once

#include "sim/ExchangeSimulator.h"
#include "support/AgentFixture.h"
#include "support/WaitFor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <algorithm>

// An agent in-process whose Port leads over the network (through ser2net
// or a scripted terminal server) to the exchange simulator's pseudo-
// terminal. A request is given up after half a second, so the exchange is
// found unreachable after 1.5 s, and a silent line lost after its pause of
// 0.2 s more. It keeps the
// accounting lines the simulator handed out, to hold the accounting file
// against.
class NetworkExchange {
public:
    static constexpr const char *Timers =
        "[Timer]\r\nInterval=10\r\nMaxTick=50\r\nMaxError=3\r\nMaxErrorTick=20\r\n"
        "URInterval=30\r\nANInterval=20\r\n";

    NetworkExchange()
    {
        linked = simulator.isReady() && simulator.linkTo(device());
        QObject::connect(&simulator, &ExchangeSimulator::handedOut, &simulator,
            [this](quint8, const QByteArray &line) { handedOut << line; });
    }

    // The pseudo-terminal, by the link a terminal server opens.
    QString device() const { return agent.dir.path("exchange"); }

    // more follows the timers, in [Timer] unless it opens a section.
    AgentServices &start(const QString &port, const QByteArray &more = {}, const QByteArray &timers = Timers)
    {
        agent.dir.write("Agent.ini", "[Set]\r\nPort=" + port.toUtf8() + "\r\n" + timers + more);
        AgentEnvironment env = agent.environment();
        env.retryFirstMs = 50;
        return agent.start(env);
    }

    // Lines the exchange hands out one by one, each its own text.
    void queueAccountingLines(const QString &tag, int count)
    {
        for (int k = 0; k < count; ++k)
            simulator.command(QStringLiteral("uct %1 %2").arg(tag).arg(++m_queued));
    }

    // Every queued line was handed out, and the accounting file holds
    // exactly those, once each and in order: nothing lost, nothing doubled.
    bool accountingComplete()
    {
        return waitFor([&]() { return handedOut.size() >= m_queued && storedLines().size() >= m_queued; }) &&
               storedLines() == handedOut;
    }

    QList<QByteArray> storedLines() const
    {
        QList<QByteArray> lines = agent.dir.read("DATA.NEW").split('\n');
        lines.removeAll(QByteArray());
        for (QByteArray &line : lines)
            line.chop(line.endsWith('\r') ? 1 : 0);
        return lines;
    }

    bool waitForLog(const QString &entry)
    {
        return waitFor([&]() { return agent.logEntries().contains(entry); });
    }
    bool waitForLogStart(const QString &start)
    {
        return waitFor([&]() { return logged(start) > 0; });
    }
    int logged(const QString &start) const
    {
        const QStringList entries = agent.logEntries();
        return int(std::count_if(
            entries.begin(), entries.end(), [&](const QString &entry) { return entry.startsWith(start); }));
    }
    // The line numbers were asked for after the simulator had heard this many requests.
    bool lineNumbersAskedSince(qsizetype requestsBefore)
    {
        return waitFor([&]() {
            const auto &requests = simulator.requests();
            return std::any_of(requests.begin() + std::min<qsizetype>(requestsBefore, qsizetype(requests.size())),
                requests.end(), [](const auto &r) { return r.message == QByteArray::fromHex("000E00"); });
        });
    }

    ExchangeSimulator simulator;
    AgentFixture agent;
    bool linked = false;
    QList<QByteArray> handedOut;

private:
    int m_queued = 0;
};
