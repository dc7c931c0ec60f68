#include "support/AgentAndExchangeProcesses.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What systemd does with NOTIFY_SOCKET: a datagram socket the service
// writes its state to, one message per notification.
class FakeNotifySocket {
public:
    explicit FakeNotifySocket(const QString &path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        if (m_fd >= 0 && size_t(name.size()) < sizeof address.sun_path) {
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
    }
    ~FakeNotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // The messages that came since the last call.
    QList<QByteArray> take()
    {
        QList<QByteArray> messages;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            messages << QByteArray(buffer, int(n));
        m_all += messages;
        return messages;
    }
    const QList<QByteArray> &all() const { return m_all; }

    bool bound = false;

private:
    QString m_path;
    int m_fd = -1;
    QList<QByteArray> m_all;
};

bool isPing(const QByteArray &message)
{
    return message.split('\n').contains("WATCHDOG=1");
}

TEST(ServiceProcessTest, TellsSystemdItIsReadyAliveAndHowTheExchangeIs)
{
    AgentAndExchangeProcesses p(QStringLiteral("tarvo-agentd"));
    ASSERT_TRUE(p.ready);
    ASSERT_TRUE(p.putMailLibrary(QStringLiteral("libfixture_agentkv.so")));
    p.writeIni("MSGInterval=50\r\n");
    FakeNotifySocket systemd(p.dir.path("notify"));
    ASSERT_TRUE(systemd.bound);
    p.environment.insert("NOTIFY_SOCKET", p.dir.path("notify"));
    p.environment.insert("WATCHDOG_USEC", "300000");
    // The mail library's calls hang while this file exists.
    p.environment.insert("FIXTURE_AGENTKV_HANG_FILE", p.dir.path("hang"));
    ASSERT_TRUE(p.startAgent());

    ASSERT_TRUE(waitFor([&]() { return !systemd.take().isEmpty() || !systemd.all().isEmpty(); }));
    const QByteArray first = systemd.all().first();
    EXPECT_TRUE(first.startsWith("READY=1\nSTATUS=")) << first.constData();
    const auto statusSays = [&](const char *text) {
        return waitFor([&]() {
            systemd.take();
            return std::any_of(systemd.all().begin(), systemd.all().end(),
                [&](const QByteArray &message) { return message.contains("STATUS=") && message.contains(text); });
        });
    };
    EXPECT_TRUE(statusSays("ústředna odpovídá; klientů TCP/IP: 0; Mail602: připraven"));

    // The loop pings while it turns (every half of the watchdog's interval).
    const auto pings = [&]() {
        systemd.take();
        return int(std::count_if(systemd.all().begin(), systemd.all().end(), isPing));
    };
    EXPECT_TRUE(waitFor([&]() { return pings() >= 3; }));

    // A mail library call that never returns holds the loop: no more pings,
    // so systemd would restart the service. Once the call is known to hang,
    // any wait shows it; a second sees several intervals go by.
    p.dir.write("hang", "");
    ASSERT_TRUE(waitFor([&]() { return QFile::exists(p.dir.path("hang.held")); }));
    const int before = pings();
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(pings(), before);
    EXPECT_EQ(p.agent.state(), QProcess::Running);
    QFile::remove(p.dir.path("hang"));
    EXPECT_TRUE(waitFor([&]() { return pings() >= before + 2; })) << "pinging again once the call returns";

    EXPECT_TRUE(p.stopAgent());
    systemd.take();
    EXPECT_TRUE(systemd.all().last().startsWith("STOPPING=1")) << systemd.all().last().constData();
}

// The journal files each line by the priority in front of it; the package's
// log switches keep an idle service quiet and still let every accounting
// line, TRAP and mail through.
TEST(ServiceProcessTest, UnderSystemdLinesCarryTheirPriorityAndAnIdleServiceIsQuiet)
{
    AgentAndExchangeProcesses p(QStringLiteral("tarvo-agentd"));
    ASSERT_TRUE(p.ready);
    ASSERT_TRUE(p.putMailLibrary(QStringLiteral("libfixture_agentkv.so")));
    QFile shipped(QStringLiteral(AGENT_SOURCE_DIR "/packaging/Agent.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray shippedIni = shipped.readAll();
    const QByteArray logSection = shippedIni.mid(shippedIni.indexOf("[Log]"));
    ASSERT_TRUE(logSection.startsWith("[Log]"));
    // An hour of polling, at a hundred times the speed.
    p.writeIni("ANInterval=6\r\nTrapInterval=50\r\nMSGInterval=110\r\nURInterval=20\r\n" +
               logSection.left(logSection.indexOf("\n[", 1) + 1));
    // systemd names the stream it gives the service; the shell hands it on.
    ASSERT_TRUE(p.launchAgent(
        "bash", {"-c", R"(export JOURNAL_STREAM=$(stat -L -c %d:%i /dev/stderr); exec "$0")", p.programPath()}));
    const auto output = [&]() {
        p.agentLog();
        return QString::fromUtf8(p.agentOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    // Started once the mailboxes were read in full the first time.
    ASSERT_TRUE(waitFor(
        [&]() { return output().filter("<602 Změny ve schránkách").size() == 1; }, AgentAndExchangeProcesses::Patience))
        << output().join(u'\n').toStdString();
    const QStringList started = output();
    const QRegularExpression line(R"(^<(\d)>\d{1,2}:\d\d:\d\d\.\d  (\S+) )");
    for (const QString &text : started) {
        const auto match = line.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        const QString prefix = match.captured(2);
        EXPECT_EQ(match.captured(1), prefix == "!Err" ? "3" : prefix == "-OK-" ? "5" : "6") << text.toStdString();
    }

    // Idle: the polls go on, the journal stays as it was.
    const auto polls = [&]() { return p.simulatorOutput().count(QStringLiteral("<- #")); };
    const qsizetype pollsBefore = polls();
    EXPECT_TRUE(waitFor([&]() { return polls() >= pollsBefore + 100; }, AgentAndExchangeProcesses::Patience));
    EXPECT_EQ(output(), started);

    ASSERT_TRUE(p.command("uct 12.01.26 08:15 101 00420224000000 00:01:35", "accounting lines waiting"));
    ASSERT_TRUE(p.command("trap I dispecink@example.cz|Porucha|Linka 105", "TRAP"));
    EXPECT_TRUE(waitFor([&]() { return output().filter(">602 Mail: Porucha to dispecink@example.cz").size() == 1; },
        AgentAndExchangeProcesses::Patience));
    const QStringList traffic = output().mid(started.size());
    EXPECT_EQ(traffic.filter("<COM 12.01.26 08:15 101 00420224000000 00:01:35").size(), 1);
    EXPECT_EQ(traffic.filter("<COM TRAP: ").size(), 1);
    EXPECT_LE(traffic.size(), 4) << traffic.join(u'\n').toStdString();
}

// Help, version and a wrong option are answered at once, without a display
// and without starting anything.
TEST(ServiceProcessTest, HelpVersionAndWrongOptionsNeedNoDisplay)
{
    const QString binDir = qEnvironmentVariable("AGENT_BIN_DIR");
    const struct {
        const char *program;
        QStringList arguments;
        int exitCode;
        const char *out;
        const char *err;
    } cases[] = {
        {"Agent", {"--help"}, 0, "Použití: Agent [--headless]", ""},
        {"Agent", {"-h"}, 0, "Použití: Agent [--headless]", ""},
        {"Agent", {"--headless", "--version"}, 0, "Tarvo Agent 1.55 (sestavení ", ""},
        {"Agent", {"--frobnicate"}, 2, "", "Agent: neznámá volba „--frobnicate“ (nápověda: Agent --help)\n"},
        {"tarvo-agentd", {"--version"}, 0, "Tarvo Agent 1.55 (sestavení ", ""},
        {"tarvo-agentd", {"--help"}, 0, "Použití: tarvo-agentd [--config SOUBOR]", ""},
        {"tarvo-agentd", {"--config"}, 2, "",
            "tarvo-agentd: volbě --config chybí cesta k souboru nastavení (nápověda: tarvo-agentd --help)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.program, c.arguments.join(u' ')).toStdString());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        program.setProcessEnvironment(env);
        program.start(binDir + u'/' + QString::fromLatin1(c.program), c.arguments);
        ASSERT_TRUE(program.waitForFinished(AgentAndExchangeProcesses::Patience));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        const QByteArray out = program.readAllStandardOutput();
        if (*c.out)
            EXPECT_TRUE(QString::fromUtf8(out).startsWith(QString::fromUtf8(c.out))) << out.constData();
        else
            EXPECT_TRUE(out.isEmpty()) << out.constData();
        const QByteArray err = program.readAllStandardError();
        if (*c.err)
            EXPECT_EQ(QString::fromUtf8(err), QString::fromUtf8(c.err));
        else
            EXPECT_TRUE(err.isEmpty()) << err.constData();
    }
}

}  // namespace
