/*
 * Tests start-up pieces of the two programs: command-line parsing for the window and service
 * variants, the file-descriptor budget for status clients, and how log lines and Qt messages reach
 * the systemd journal. The journal tests redirect real descriptors and change JOURNAL_STREAM, and
 * each one restores both before it checks its results.
 */
#include "engine/CommandLine.h"
#include "engine/DescriptorBudget.h"
#include "engine/QtMessages.h"
#include "engine/StandardErrorSink.h"
#include "log/LogRenderer.h"
#include "platform/JournalStream.h"
#include "platform/StderrMirror.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

using Program = CommandLine::Program;
using Action = CommandLine::Action;

// readCommandLine takes argc/argv with the program name first, so a placeholder name is put in
// front. The vector is taken by value, so the caller's list is left unchanged.
CommandLine read(Program program, std::vector<const char *> arguments)
{
    arguments.insert(arguments.begin(), "program");
    return readCommandLine(program, int(arguments.size()), arguments.data());
}

// The window accepts Qt's own options with their values but rejects --config. The service accepts
// only --config, --help and --version. Help and version win over other options, yet headless is
// still recorded. An error case carries its one-line message in error and leaves configPath empty.
TEST(CommandLineTest, EachProgramTakesItsOwnOptionsAndNamesWhatItDoesNotKnow)
{
    const struct {
        const char *name;
        Program program;
        std::vector<const char *> arguments;
        Action action;
        bool headless;
        const char *config;
        const char *error;  // what the one line says, for Action::Error
    } cases[] = {
        {"nothing runs the window", Program::Window, {}, Action::Run, false, "", ""},
        {"headless", Program::Window, {"--headless"}, Action::Run, true, "", ""},
        {"help wins over the rest", Program::Window, {"--headless", "-h"}, Action::Help, true, "", ""},
        {"version even when headless", Program::Window, {"--headless", "--version"}, Action::Version, true, "", ""},
        {"Qt's options go to Qt", Program::Window, {"-platform", "offscreen", "--style=fusion", "-reverse"},
            Action::Run, false, "", ""},
        {"a Qt option without its value", Program::Window, {"-display"}, Action::Error, false, "",
            "volbě „-display“ chybí hodnota"},
        {"an unknown option", Program::Window, {"--verbose"}, Action::Error, false, "", "neznámá volba „--verbose“"},
        {"the service's option is unknown to the window", Program::Window, {"--config", "x"}, Action::Error, false, "",
            "neznámá volba „--config“"},
        {"a stray argument", Program::Window, {"Agent.ini"}, Action::Error, false, "", "nečekaný argument „Agent.ini“"},
        {"the service runs on its defaults", Program::Service, {}, Action::Run, false, "", ""},
        {"a configuration file", Program::Service, {"--config", "/etc/tarvo-agent/a.ini"}, Action::Run, false,
            "/etc/tarvo-agent/a.ini", ""},
        {"a configuration file after =", Program::Service, {"--config=b.ini"}, Action::Run, false, "b.ini", ""},
        {"--config without a path", Program::Service, {"--config"}, Action::Error, false, "",
            "volbě --config chybí cesta k souboru nastavení"},
        {"--config= without a path", Program::Service, {"--config="}, Action::Error, false, "",
            "volbě --config chybí cesta k souboru nastavení"},
        {"the window's option is unknown to the service", Program::Service, {"--headless"}, Action::Error, false, "",
            "neznámá volba „--headless“"},
        {"Qt's options are unknown to the service", Program::Service, {"-platform", "xcb"}, Action::Error, false, "",
            "neznámá volba „-platform“"},
        {"service help", Program::Service, {"--help"}, Action::Help, false, "", ""},
        {"service version", Program::Service, {"--version"}, Action::Version, false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = read(c.program, c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.headless, c.headless);
        EXPECT_EQ(line.configPath, QString::fromUtf8(c.config));
        EXPECT_EQ(line.error, QString::fromUtf8(c.error));
    }
}

// From the cases: 96 descriptors are held back where the limit allows. Below that, about half the
// limit goes to clients: 64 gives 32, 10 gives 5, 1 still gives 1. The result never exceeds 4096,
// so 524288 gives 4096. At 193, limit minus 96 gives 97.
TEST(DescriptorBudgetTest, ClientsGetWhatTheAgentDoesNotNeed)
{
    const struct {
        qint64 limit;
        int clients;
    } cases[] = {
        // 96 held back: 64 for the agent, 32 for the status endpoint's clients.
        {1024, 928},                       // systemd's default soft limit
        {400, 304}, {193, 97}, {192, 96},  // where half the limit and the reserve meet
        {64, 32},                          // a tiny limit leaves half
        {10, 5}, {1, 1}, {524288, 4096},   // raised to systemd's hard limit: each client costs memory too
    };
    for (const auto &c : cases)
        EXPECT_EQ(DescriptorBudget::mostClients(c.limit), c.clients) << c.limit;
}

// The expected numbers are the syslog levels: 3 error, 5 notice, 6 info. The pipe is non-blocking
// so the read cannot hang. Lines written before setJournalPriorities(true) get no "<n>" prefix,
// and those written after it do. After flush, all four lines arrive in one read.
TEST(JournalTest, PrioritiesFollowTheCategoryAndOnlyTheJournalGetsThem)
{
    using C = LogCategory;
    EXPECT_EQ(syslogPriority(severityOf(C::Error)), 3);
    EXPECT_EQ(syslogPriority(severityOf(C::Ok)), 5);
    for (const C category :
        {C::Start, C::FromExchange, C::ToExchange, C::Local, C::FromClient, C::FromMail, C::MailNotice, C::Mailbox})
        EXPECT_EQ(syslogPriority(severityOf(category)), 6) << categoryName(category).toStdString();

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    StderrMirror mirror(ends[1]);
    mirror.write(u"plain", 3);
    mirror.setJournalPriorities(true);
    mirror.write(u"error", 3);
    mirror.write(u"notice", 5);
    mirror.write(u"info", 6);
    mirror.flush();
    char buffer[100] = {};
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer - 1);
    EXPECT_EQ(QByteArray(buffer, int(got)), "plain\n<3>error\n<5>notice\n<6>info\n");
    ::close(ends[0]);
    ::close(ends[1]);
}

// JOURNAL_STREAM holds "device:inode" of the stream systemd connected. Only the exact pair for
// descriptor 2 counts; an extra digit, an empty value, a lone number or non-numeric text do not.
// The old value is put back afterwards, and the variable is unset if it was empty, so later tests
// see the original environment.
TEST(JournalTest, StandardErrorIsTheJournalOnlyWhileItIsTheStreamSystemdNamed)
{
    struct stat stream {};
    ASSERT_EQ(::fstat(2, &stream), 0);
    const QByteArray self =
        QByteArray::number(qulonglong(stream.st_dev)) + ':' + QByteArray::number(qulonglong(stream.st_ino));
    const QByteArray saved = qgetenv("JOURNAL_STREAM");
    const struct {
        QByteArray value;
        bool journal;
    } cases[] = {{self, true}, {self + "1", false}, {"", false}, {"12", false}, {"a:b", false}};
    for (const auto &c : cases) {
        qputenv("JOURNAL_STREAM", c.value);
        EXPECT_EQ(standardErrorIsJournal(), c.journal) << c.value.constData();
    }
    qputenv("JOURNAL_STREAM", saved);
    if (saved.isEmpty())
        qunsetenv("JOURNAL_STREAM");
}

// Qt's own messages reach the journal filed as warnings and errors, as the
// service's stream to it carries them.
TEST(JournalTest, QtsWarningsAndCriticalsCarryTheirPriority)
{
    // A socket pair stands in for the journal. Descriptor 2 is pointed at one end, and
    // JOURNAL_STREAM is set to that end's device and inode so the program treats stderr as the
    // journal. The previous handler, stderr and environment are restored before reading, so
    // gtest's own output is unaffected.
    int journal[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, journal), 0);
    const int savedStderr = ::dup(2);
    ASSERT_GE(savedStderr, 0);
    ASSERT_EQ(::dup2(journal[1], 2), 2);
    struct stat stream {};
    ASSERT_EQ(::fstat(2, &stream), 0);
    const QByteArray savedStream = qgetenv("JOURNAL_STREAM");
    qputenv("JOURNAL_STREAM",
        QByteArray::number(qulonglong(stream.st_dev)) + ':' + QByteArray::number(qulonglong(stream.st_ino)));
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    installQtMessageHandler();
    qWarning("a warning");
    qCritical("a critical");
    qInstallMessageHandler(previous);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    qputenv("JOURNAL_STREAM", savedStream);
    if (savedStream.isEmpty())
        qunsetenv("JOURNAL_STREAM");

    char buffer[200] = {};
    // MSG_DONTWAIT returns at once if nothing was written. A result of -1 is clamped to 0 so the
    // comparison still runs and fails visibly.
    const ssize_t got = ::recv(journal[0], buffer, sizeof buffer - 1, MSG_DONTWAIT);
    EXPECT_EQ(
        QByteArray(buffer, int(std::max<ssize_t>(got, 0))), "<4>[Qt varování] a warning\n<3>[Qt chyba] a critical\n");
    ::close(journal[0]);
    ::close(journal[1]);
}

}  // namespace
