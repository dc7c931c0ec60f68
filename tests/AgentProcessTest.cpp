#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The built program, started as a user's service manager would start it:
// headless by the environment, or by its option alone.
TEST(AgentProcessTest, StartsHeadlessLogsToStderrAndStopsOnSigterm)
{
    const struct {
        const char *name;
        bool byEnvironment;
        QStringList arguments;
    } ways[] = {{"environment", true, {}}, {"--headless", false, {"--headless"}}};

    TempDir dir;
    const QString binDir = qEnvironmentVariable("AGENT_BIN_DIR");
    ASSERT_FALSE(binDir.isEmpty());
    ASSERT_TRUE(QFile::copy(binDir + "/Agent", dir.path("Agent")));
    QFile::setPermissions(dir.path("Agent"), QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    dir.write("Agent.ini", "[Set]\r\nPort=COM2:9600,N,8,1\r\n");

    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        QProcess agent;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("AGENT_LOG_STDERR");
        if (way.byEnvironment) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("AGENT_LOG_STDERR", "1");
        }
        // Qt complains about it on every headless start; the operator must not see that.
        env.remove("XDG_RUNTIME_DIR");
        agent.setProcessEnvironment(env);
        agent.start(dir.path("Agent"), way.arguments);
        ASSERT_TRUE(agent.waitForStarted());

        // Log lines carry a time stamp.
        const QRegularExpression logLine(R"(^\d{1,2}:\d\d:\d\d\.\d  (.*)$)");
        QByteArray output;
        const auto lines = [&]() {
            output += agent.readAllStandardError();
            QStringList result;
            for (const QString &line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts))
                if (const auto match = logLine.match(line); match.hasMatch())
                    result << match.captured(1);
            return result;
        };
        const QStringList expected{"---- Start Tarvo Agent ----", "-OK- Otevření socketu TCP/IP"};
        EXPECT_TRUE(waitFor([&]() { return lines().size() >= 2; }, 20000));
        EXPECT_EQ(lines().mid(0, 2), expected);

        agent.terminate();
        ASSERT_TRUE(agent.waitForFinished(TestPatienceMs));
        EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(agent.exitCode(), 0) << agent.readAllStandardError().toStdString();

        // Besides the log only Qt's own messages, marked as such, and none of the headless chatter.
        output += agent.readAllStandardError();
        for (const QString &line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts)) {
            if (logLine.match(line).hasMatch())
                continue;
            EXPECT_TRUE(line.startsWith("[Qt ")) << line.toStdString();
            EXPECT_FALSE(line.contains("propagateSizeHints") || line.contains("XDG_RUNTIME_DIR")) << line.toStdString();
        }
    }
}

}  // namespace
