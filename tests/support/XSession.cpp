/*
 * Starts a private X session for tests as forked child processes. Xvfb chooses its own display and
 * reports it through a pipe, and that number becomes DISPLAY. In Managed mode openbox starts next,
 * and trayer always last. A failure leaves its reason in m_whyNot and skips the later steps. The
 * destructor terminates and reaps the children in reverse order: tray host, window manager,
 * server. xdotool runs as a separate QProcess against that DISPLAY.
 */
#include "support/XSession.h"

#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts a program with its output silenced; extraFd stays open in it.
pid_t spawn(const QString &program, const QStringList &arguments, int extraFd = -1)
{
    // storage owns the argument bytes and argv points into them, so argv is built only after
    // storage is complete, and both outlive execv.
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    // execv needs the argument list to end with a null pointer.
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Runs only in the child: its standard streams go to /dev/null, so the test's output stays
        // free of the child's.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // Closes inherited descriptors above stderr up to 1023, except extraFd, so the child keeps
        // no pipe ends or sockets of the test. If execv fails, the child exits with 127.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != extraFd)
                ::close(fd);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // In the parent this is the child's pid, or -1 when fork fails, which stop then ignores.
    return pid;
}

void stop(pid_t &pid)
{
    // Skips a process that never started or was already stopped.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Reset to -1 so a second stop of the same process does nothing.
    pid = -1;
}

}  // namespace

XSession::XSession(Windows windows)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    const QString xdotoolPath = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // Checks all three tools before starting anything, so a missing tool leaves no processes
    // behind.
    if (xvfb.isEmpty() || trayer.isEmpty() || xdotoolPath.isEmpty()) {
        m_whyNot = QStringLiteral("Xvfb, trayer or xdotool is not installed (scripts/setup.sh installs them)");
        return;
    }
    if (!startServer(xvfb))
        return;
    if (windows == Windows::Managed) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            m_whyNot = QStringLiteral("openbox is not installed (scripts/setup.sh installs it)");
            return;
        }
        // Starts only after DISPLAY has been set by startServer, so openbox runs on the new
        // display.
        m_windowManager = spawn(openbox, {QStringLiteral("--sm-disable")});
    }
    startTrayHost(trayer);
}

XSession::~XSession()
{
    stop(m_trayHost);
    stop(m_windowManager);
    stop(m_server);
}

bool XSession::startServer(const QString &xvfb)
{
    // The server picks a free display and writes its number to the pipe.
    int displayPipe[2];
    if (::pipe(displayPipe) != 0) {
        m_whyNot = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    // The write end stays open in Xvfb through extraFd; the parent closes its own copy so the read
    // sees end of file if Xvfb exits without writing.
    m_server = spawn(xvfb,
        {QStringLiteral("-displayfd"), QString::number(displayPipe[1]), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
        displayPipe[1]);
    ::close(displayPipe[1]);
    QByteArray number;
    pollfd wait{displayPipe[0], POLLIN, 0};
    char c = 0;
    // Reads one byte at a time until a newline, end of file, an error or 10 s without data; "1\n"
    // gives the display ":1".
    while (::poll(&wait, 1, 10000) > 0 && ::read(displayPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(displayPipe[0]);
    if (number.isEmpty()) {
        m_whyNot = QStringLiteral("Xvfb did not start");
        return false;
    }
    ::setenv("DISPLAY", (":" + number).constData(), 1);
    return true;
}

void XSession::startTrayHost(const QString &trayer)
{
    // At the left edge, centred: a menu opened above the icon fits on screen.
    m_trayHost = spawn(
        trayer, {QStringLiteral("--edge"), QStringLiteral("left"), QStringLiteral("--align"), QStringLiteral("center"),
                    QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                    QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("false")});
    // Only a failed fork sets this reason: the pid of a child whose execv fails is still positive.
    if (m_trayHost <= 0)
        m_whyNot = QStringLiteral("trayer did not start");
}

bool XSession::xdotool(const QStringList &arguments)
{
    // QProcess searches PATH for xdotool, and the child inherits the DISPLAY set by startServer.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}
