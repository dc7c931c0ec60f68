// The status endpoint of the service program under attack: slow 1 MB
// headers, 1,000 idle connections, malformed request lines and pipelined
// requests nobody reads, all at once. The agent's memory and descriptors stay
// bounded, the gateway on port 1234 keeps answering, each answer right, and
// the page loads afterwards. How fast it answers meanwhile is a figure of the
// benchmark (scripts/bench.sh), not of this test.
#include "status/StatusServer.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/StatusAttackRun.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Long enough for every kind of attacker to be at work.
constexpr int PhaseMs = 3000;

TEST(StatusAttackProcessTest, TheEndpointHoldsAndTheGatewayKeepsAnswering)
{
    AgentAndExchangeProcesses p(QStringLiteral("tarvo-agentd"));
    const StatusAttackRun run = StatusAttackRun::run(p, PhaseMs);
    ASSERT_TRUE(run.problem.isEmpty()) << run.problem.toStdString();
    std::printf("%s", qPrintable(run.report(PhaseMs)));

    EXPECT_TRUE(run.page.startsWith("HTTP/1.1 200") && run.page.contains("</html>")) << run.page.left(300).toStdString();
    EXPECT_TRUE(run.script.startsWith("HTTP/1.1 200")) << run.script.left(300).toStdString();
    EXPECT_TRUE(run.events.contains("event: state")) << run.events.left(300).toStdString();
    // Memory: the connections' pools, not the attackers' bytes.
    EXPECT_LT(run.during.mostKiB - run.beforeKiB, 32 * 1024);
    EXPECT_LT(run.afterKiB - run.beforeKiB, 32 * 1024);
    // The endpoint's share of descriptors and no more.
    EXPECT_LE(run.during.mostDescriptors, run.before.mostDescriptors + StatusServer::MostConnections + 8);
    // A header never reaches the attacker's megabyte: the pool refuses it.
    EXPECT_GT(run.attacked.slowClosedByServer, 0);
    EXPECT_LT(run.attacked.slowMostBytesTaken, 256 * 1024);
    EXPECT_GT(run.attacked.malformedClosedByServer, 0);
    EXPECT_GT(run.attacked.idleClosedByServer, 0) << "beyond their addresses' share";
    // The gateway goes on answering through it all, every answer the record's.
    for (const StatusAttackRun::Phase *phase : {&run.before, &run.during, &run.after}) {
        EXPECT_FALSE(phase->stalled);
        EXPECT_GE(phase->answered, 1);
        EXPECT_EQ(phase->wrong, 0);
    }
    EXPECT_TRUE(p.stopAgent());
}

}  // namespace
