#pragma once

#include "support/HttpAttack.h"

#include <QByteArray>
#include <QString>

class AgentAndExchangeProcesses;

// The service's status endpoint attacked (slow 1 MB headers, 1,000 idle
// connections, malformed request lines, pipelined requests nobody reads)
// while one client uses the gateway on port 1234, asking a record the
// exchange holds one request at a time: before, during and after the attack.
// The test decides on what it shows; the benchmark prints its figures.
struct StatusAttackRun {
    // The gateway client's phase, and the agent meanwhile.
    struct Phase {
        int answered = 0;      // answers that were the record's
        int wrong = 0;         // answers that were not
        bool stalled = false;  // a request found no answer within the tests' patience
        qint64 slowestMs = 0;
        qint64 mostKiB = 0;
        int mostDescriptors = 0;
        qint64 agentCpuMs = 0;
    };

    QString problem;  // why the run could not be made; empty when it was
    Phase before;
    Phase during;
    Phase after;
    HttpAttack::Figures attacked;
    qint64 beforeKiB = 0;
    qint64 afterKiB = 0;
    // Fetched once the attackers have gone.
    QByteArray page;
    QByteArray script;
    QByteArray events;

    // Starts the service in p (made for "tarvo-agentd") and runs the phases.
    static StatusAttackRun run(AgentAndExchangeProcesses &p, int phaseMs);
    // The figures, as lines of text.
    QString report(int phaseMs) const;
};
