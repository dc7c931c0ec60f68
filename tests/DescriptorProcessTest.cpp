#include "engine/AgentEnvironment.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/QtPrinters.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// More clients than the process has descriptors, against both programs: the
// agent stays up, says so once, keeps storing accounting lines (at once, or
// again once descriptors are free) and serves new clients when the crowd
// has gone.
TEST(DescriptorProcessTest, MoreClientsThanDescriptorsAreTurnedAwayAndTheAgentLives)
{
    const struct {
        const char *name;
        const char *program;
        QByteArray maxClients;
        QString refusal;  // the one line the crowd causes
    } cases[] = {
        {"service, clients capped by the descriptors", "tarvo-agentd", "",
            "!Err Spojení TCP/IP z 127.0.0.1 odmítnuto: připojeno již nejvíce klientů (32)"},
        {"window, clients capped by the descriptors", "Agent", "",
            "!Err Spojení TCP/IP z 127.0.0.1 odmítnuto: připojeno již nejvíce klientů (32)"},
        {"service, the descriptors run out", "tarvo-agentd", "1000",
            "!Err Chyba přijetí spojení TCP/IP: Too many open files"},
        {"window, the descriptors run out", "Agent", "1000", "!Err Chyba přijetí spojení TCP/IP: Too many open files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AgentAndExchangeProcesses p(QString::fromLatin1(c.program));
        ASSERT_TRUE(p.ready);
        p.writeIni({}, "SendUct=1\r\nMaxClients=" + c.maxClients + "\r\n");
        p.descriptorLimit = 64;
        p.environment.insert("UBSAN_OPTIONS",
            "print_stacktrace=1:halt_on_error=1:suppressions=" AGENT_SOURCE_DIR "/tests/ubsan-vptr.supp");
        ASSERT_TRUE(p.startAgent());
        ASSERT_TRUE(p.waitForLog("<COM Načtena čísla linek"));
        // The last case's connections may keep the port a moment; it is tried again.
        ASSERT_TRUE(p.waitForLog("-OK- Otevření socketu TCP/IP"));

        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int k = 0; k < 120; ++k) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            crowd.back()->connectToHost(QHostAddress::LocalHost, AgentEnvironment::ProductPort);
            crowd.back()->waitForConnected(TestPatienceMs);
        }
        ASSERT_TRUE(p.waitForLog(c.refusal)) << p.agentLog().join(u'\n').toStdString();
        // An accounting line while the crowd holds on.
        ASSERT_TRUE(p.command("uct 12.01.26 08:15 101 00420224000000 00:01:35", "accounting lines waiting"));
        ASSERT_TRUE(waitFor([&]() { return p.handedOut() >= 1; }, AgentAndExchangeProcesses::Patience));
        // The agent took the answer and asks on: it lived through it.
        const qsizetype asked = p.accountingRequests().size();
        ASSERT_TRUE(waitFor([&]() { return p.accountingRequests().size() > asked; }, AgentAndExchangeProcesses::Patience));
        p.agentLog();
        ASSERT_EQ(p.agent.state(), QProcess::Running)
            << "exit " << p.agent.exitStatus() << " " << p.agent.exitCode() << "\n"
            << p.agentOutput().constData();

        crowd.clear();
        EXPECT_TRUE(p.waitForFile("12.01.26 08:15 101 00420224000000 00:01:35\r\n"))
            << p.agentLog().join(u'\n').toStdString();
        // Served again: the accounting line from the agent's memory.
        QTcpSocket later;
        later.connectToHost(QHostAddress::LocalHost, AgentEnvironment::ProductPort);
        ASSERT_TRUE(later.waitForConnected(TestPatienceMs));
        later.write("\x04", 1);
        QByteArray answer;
        EXPECT_TRUE(waitFor([&]() {
            answer += later.readAll();
            return answer.endsWith('\0') && answer.size() > 1;
        }));
        EXPECT_EQ(answer, QByteArray("\0"
                                     "12.01.26 08:15 101 00420224000000 00:01:35\0",
                              44));
        EXPECT_EQ(p.logged(c.refusal), 1);
        EXPECT_TRUE(p.stopAgent());
    }
}

}  // namespace
