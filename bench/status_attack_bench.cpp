// The gateway while the service's status endpoint is attacked: how many
// answers a client that asks one request at a time gets before, during and
// after the attack, the slowest of them, and the agent's memory,
// descriptors and CPU time meanwhile. AGENT_BIN_DIR names the folder of the
// tarvo-agentd and exchange-sim to run (scripts/bench.sh: the optimised
// build).
//
//   status_attack_bench [PHASE_MS]   (6000)
#include "support/AgentAndExchangeProcesses.h"
#include "support/StatusAttackRun.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int phaseMs = argc > 1 ? std::atoi(argv[1]) : 6000;
    if (phaseMs < 100 || phaseMs > 600000) {
        std::fprintf(stderr, "status_attack_bench: PHASE_MS 100..600000\n");
        return 2;
    }
    AgentAndExchangeProcesses p(QStringLiteral("tarvo-agentd"));
    const StatusAttackRun run = StatusAttackRun::run(p, phaseMs);
    if (!run.problem.isEmpty()) {
        std::fprintf(stderr, "status_attack_bench: %s\n", qPrintable(run.problem));
        return 1;
    }
    p.stopAgent();
    std::printf("%s", qPrintable(run.report(phaseMs)));
    return 0;
}
