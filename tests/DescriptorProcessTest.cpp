#include "engine/AgentEnvironment.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/QtPrinters.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// More clients than the process has descriptors, against both programs: the
// agent stays up, says so once, keeps storing accounting lines and serves
// its status endpoint meanwhile, and serves new clients when the crowd has
// gone. A MaxClients the descriptors cannot carry is cut to what they can.
TEST(DescriptorProcessTest, MoreClientsThanDescriptorsAreTurnedAwayAndTheAgentLives)
{
    const QString refusal = "!Err Spojení TCP/IP z 127.0.0.1 odmítnuto: připojeno již nejvíce klientů (32)";
    const struct {
        const char *name;
        const char *program;
        QByteArray maxClients;
        QString cut;  // the line that says the setting was cut
    } cases[] = {
        {"service, clients capped by the descriptors", "tarvo-agentd", "", {}},
        {"window, clients capped by the descriptors", "Agent", "", {}},
        {"service, more clients set than descriptors allow", "tarvo-agentd", "1000",
            "!Err Agent.ini: MaxClients=1000 je víc, než dovolí limit otevřených souborů (bezpečně nejvýš 32), platí "
            "32"},
        {"window, more clients set than descriptors allow", "Agent", "1000",
            "!Err Agent.ini: MaxClients=1000 je víc, než dovolí limit otevřených souborů (bezpečně nejvýš 32), platí "
            "32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AgentAndExchangeProcesses p(QString::fromLatin1(c.program));
        ASSERT_TRUE(p.ready);
        const quint16 statusPort = freePort();
        p.writeIni({},
            "SendUct=1\r\nMaxClients=" + c.maxClients + "\r\nStatusPort=" + QByteArray::number(statusPort) + "\r\n");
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
        ASSERT_TRUE(p.waitForLog(refusal)) << p.agentLog().join(u'\n').toStdString();
        if (!c.cut.isEmpty()) {
            EXPECT_EQ(p.logged(c.cut), 1);
        }
        // The status endpoint keeps its share of the descriptors.
        QTcpSocket scraper;
        scraper.connectToHost(QHostAddress::LocalHost, statusPort);
        ASSERT_TRUE(scraper.waitForConnected(TestPatienceMs));
        scraper.write("GET /metrics HTTP/1.1\r\nHost: agent.example.net\r\nConnection: close\r\n\r\n");
        QByteArray metrics;
        EXPECT_TRUE(waitFor([&]() {
            metrics += scraper.readAll();
            return scraper.state() == QAbstractSocket::UnconnectedState;
        }));
        EXPECT_TRUE(metrics.startsWith("HTTP/1.1 200") && metrics.contains("\ntarvo_agent_clients_connected "))
            << metrics.left(400).toStdString();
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
        EXPECT_EQ(p.logged(refusal), 1);
        EXPECT_TRUE(p.stopAgent());
    }
}

}  // namespace
