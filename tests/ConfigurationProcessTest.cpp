// The service on settings it cannot use: it opens nothing (its gateway would
// listen on every address and take every command), names the file it was
// given and why, and ends with the status of a configuration error, so
// systemd marks the unit failed. A UTF-8 byte-order mark, as editors write
// it, is read as nothing.
#include "engine/AgentEnvironment.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ConfigurationError = 78;

struct ServiceRun {
    bool finished = false;
    int exitCode = -1;
    QString log;
};

// Starts the service on the file; waits for it to end when it should refuse.
ServiceRun runService(const QString &config, bool asNobody, QProcess &service)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    service.setProcessEnvironment(env);
    if (asNobody)
        service.setChildProcessModifier([]() {
            // The file must stay unreadable to the service, and root reads every file.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    service.start(qEnvironmentVariable("AGENT_BIN_DIR") + QStringLiteral("/tarvo-agentd"), {"--config", config});
    ServiceRun run;
    run.finished = service.waitForFinished(TestPatienceMs);
    run.exitCode = service.exitCode();
    run.log = QString::fromUtf8(service.readAllStandardError());
    return run;
}

TEST(ConfigurationProcessTest, TheServiceRefusesSettingsItCannotUse)
{
    // Outside the test's own temporary folder, which others may not pass:
    // they may pass through to the file that nobody may read.
    QTemporaryDir place(QStringLiteral("/tmp/agent-settings-XXXXXX"));
    ASSERT_TRUE(place.isValid());
    ASSERT_TRUE(QFile::setPermissions(place.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    const auto dirPath = [&](const char *name) { return place.filePath(QString::fromLatin1(name)); };
    const auto write = [&](const char *name, const QByteArray &content) {
        QFile file(dirPath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    const QByteArray good = "[Set]\r\nListenAddress=127.0.0.1\r\n";
    ASSERT_TRUE(write("unreadable.ini", good));
    ASSERT_TRUE(QFile::setPermissions(dirPath("unreadable.ini"), {}));
    ASSERT_TRUE(QDir(place.path()).mkdir("folder.ini"));
    ASSERT_EQ(::mkfifo(dirPath("fifo.ini").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dirPath("nowhere.ini"), dirPath("dangling.ini")));
    ASSERT_TRUE(QFile::link(dirPath("loop-b.ini"), dirPath("loop-a.ini")));
    ASSERT_TRUE(QFile::link(dirPath("loop-a.ini"), dirPath("loop-b.ini")));
    ASSERT_TRUE(write("huge.ini", good + QByteArray(2 * 1024 * 1024, ' ')));
    ASSERT_TRUE(write("empty.ini", ""));
    ASSERT_TRUE(write("garbage.ini", QByteArray("\x7f"
                                                "ELF\x02\x01\x01\x00 not settings \xff\xfe",
                                         24)));
    ASSERT_TRUE(write("utf16.ini", QByteArray("\xFF\xFE[\0S\0e\0t\0]\0\r\0\n\0", 16)));

    ASSERT_TRUE(QDir(place.path()).mkdir("private"));
    ASSERT_TRUE(write("private/settings.ini", good));
    ASSERT_TRUE(QFile::setPermissions(dirPath("private"), {}));

    // The service's user: root reads every file, so the unreadable ones are
    // tried as nobody.
    const bool root = ::geteuid() == 0;
    const struct {
        const char *name;
        QString path;
        const char *why;
        bool asNobody = false;
    } cases[] = {
        {"a typing error in the instance's name", dirPath("typo.ini"), "soubor neexistuje"},
        {"not readable by the service's user", dirPath("unreadable.ini"), "chybí právo ke čtení", root},
        {"in a folder the service's user may not pass", dirPath("private/settings.ini"), "chybí právo projít složkou",
            root},
        {"a folder", dirPath("folder.ini"), "je to složka"},
        {"a FIFO", dirPath("fifo.ini"), "není to obyčejný soubor"},
        {"a device", QStringLiteral("/dev/zero"), "není to obyčejný soubor"},
        {"a dangling link", dirPath("dangling.ini"), "odkaz nevede na žádný soubor"},
        {"a link loop", dirPath("loop-a.ini"), "odkaz nevede na žádný soubor"},
        {"over the size limit", dirPath("huge.ini"), "soubor je větší než"},
        {"empty", dirPath("empty.ini"), "neobsahuje žádnou ze sekcí"},
        {"garbage", dirPath("garbage.ini"), "neobsahuje žádnou ze sekcí"},
        {"UTF-16", dirPath("utf16.ini"), "UTF-16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess service;
        const ServiceRun run = runService(c.path, c.asNobody, service);
        ASSERT_TRUE(run.finished) << "it started on settings it cannot use";
        EXPECT_EQ(run.exitCode, ConfigurationError) << run.log.toStdString();
        EXPECT_TRUE(run.log.contains("!Err Soubor nastavení " + c.path + " nelze použít: ")) << run.log.toStdString();
        EXPECT_TRUE(run.log.contains(QString::fromUtf8(c.why))) << run.log.toStdString();
        EXPECT_FALSE(run.log.contains("Otevření socketu")) << run.log.toStdString();
    }
    // The folder goes with the test.
    QFile::setPermissions(dirPath("private"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(ConfigurationProcessTest, AByteOrderMarkIsReadAsNothing)
{
    TempDir dir;
    dir.write("bom.ini", "\xEF\xBB\xBF[Set]\r\nPort=" + dir.path("no-exchange").toUtf8() +
                             ":9600,N,8,1\r\nListenAddress=127.0.0.1\r\nClientCommands=ReadOnly\r\n");
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    service.setProcessEnvironment(env);
    service.start(
        qEnvironmentVariable("AGENT_BIN_DIR") + QStringLiteral("/tarvo-agentd"), {"--config", dir.path("bom.ini")});
    QString log;
    ASSERT_TRUE(waitFor([&]() {
        log += QString::fromUtf8(service.readAllStandardError());
        return log.contains("-OK- Otevření socketu TCP/IP");
    })) << log.toStdString();
    // The file's address holds: only this machine's own loopback address reaches the gateway.
    QTcpSocket elsewhere;
    elsewhere.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), AgentEnvironment::ProductPort);
    EXPECT_FALSE(elsewhere.waitForConnected(TestPatienceMs));
    EXPECT_FALSE(log.contains("!Err Nastavení brány TCP/IP nelze přečíst")) << log.toStdString();
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(TestPatienceMs));
    EXPECT_EQ(service.exitCode(), 0);
}

// A second agent pointed at a file or folder of a running one (a template
// instance copied from another) would mail its TRAPs again and store its
// accounting lines twice: it says which is held and by which process, and
// ends; the first goes on.
TEST(ConfigurationProcessTest, ASecondAgentOnTheFilesOfARunningOneRefusesToStart)
{
    AgentAndExchangeProcesses first(QStringLiteral("tarvo-agentd"));
    ASSERT_TRUE(first.ready);
    first.writeIni("[M602]\r\nCestaKPracovnimuAdresari=" + first.dir.path({}).toUtf8() + "\r\n");
    ASSERT_TRUE(first.startAgent());
    const QString holder = QStringLiteral("(proces %1)").arg(first.agent.processId());

    TempDir second;
    const QByteArray ownFiles =
        "[Set]\r\nPort=" + second.path("no-exchange").toUtf8() + ":9600,N,8,1\r\nListenPort=1235\r\n";
    const auto iniWith = [&](const QByteArray &uctFile, const QString &mailFolder) {
        return ownFiles + "UctFile=" + uctFile + "\r\n[M602]\r\nCestaKPracovnimuAdresari=" + mailFolder.toUtf8() +
               "\r\n";
    };
    const struct {
        const char *name;
        QString config;
        QByteArray content;  // written to config unless empty
        QString workingDirectory;
        QString refusal;
    } cases[] = {
        {"the same settings file", first.dir.path("Agent.ini"), {}, second.path({}),
            "Soubor " + first.dir.path("Agent.ini") + " už používá jiný agent " + holder},
        {"the same accounting file", second.path("accounting.ini"),
            iniWith(first.accountingFile().toUtf8(), second.path({})), second.path({}),
            "Soubor " + first.accountingFile() + " už používá jiný agent " + holder},
        {"the same working directory, and with it the TRAP journal", second.path("trap.ini"),
            iniWith(second.path("DATA.NEW").toUtf8(), second.path({})), first.dir.path({}),
            "Soubor " + first.dir.path("Trapy.journal") + " už používá jiný agent " + holder},
        {"the same mail folder", second.path("mail.ini"), iniWith(second.path("DATA.NEW").toUtf8(), first.dir.path({})),
            second.path({}), "Složku " + first.dir.path({}) + " už používá jiný agent " + holder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.isEmpty())
            second.write(QFileInfo(c.config).fileName(), c.content);
        QProcess agent;
        agent.setWorkingDirectory(c.workingDirectory);
        agent.start(qEnvironmentVariable("AGENT_BIN_DIR") + QStringLiteral("/tarvo-agentd"), {"--config", c.config});
        ASSERT_TRUE(agent.waitForFinished(TestPatienceMs));
        const QString log = QString::fromUtf8(agent.readAllStandardError());
        EXPECT_EQ(agent.exitCode(), ConfigurationError) << log.toStdString();
        EXPECT_TRUE(log.contains("!Err " + c.refusal + "; agent se nespustí")) << log.toStdString();
        EXPECT_FALSE(log.contains("Otevření socketu")) << log.toStdString();
    }

    // The first one never noticed.
    ASSERT_TRUE(first.command("uct 12.01.26 08:15 101 00420224000000 00:01:35", "accounting lines waiting"));
    EXPECT_TRUE(first.waitForFile("12.01.26 08:15 101 00420224000000 00:01:35\r\n"));
    EXPECT_TRUE(first.stopAgent());
}

}  // namespace
