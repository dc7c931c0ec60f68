/*
 * Runs ser2net as a test's terminal server and checks the loopback TCP state around it. start
 * writes a YAML configuration into the object's temporary directory, launches ser2net in the
 * foreground and returns once /proc/net shows the port listening. freeze and thaw pause and resume
 * the process with signals, and the destructor thaws before stopping. listensOn reads the kernel's
 * TCP tables. DroppedPort inserts iptables DROP rules when built, and lift or the destructor
 * deletes them only if the insertion succeeded.
 */
#include "support/Ser2net.h"

#include "support/WaitFor.h"

#include <QFile>

#include <csignal>

Ser2net::Ser2net(const QString &device, quint16 port, Mode mode)
    : m_device(device)
    , m_port(port)
    , m_mode(mode)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2net::~Ser2net()
{
    // A stopped process keeps SIGTERM pending, so stop would spend the full wait and then kill it;
    // continuing it first lets terminate work.
    thaw();
    stop();
}

bool Ser2net::start()
{
    const QString accepter = QStringLiteral("%1tcp,127.0.0.1,%2")
                                 .arg(m_mode == Mode::Rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                                 .arg(m_port);
    // "local": a pseudo-terminal has no modem lines to watch.
    m_dir.write("ser2net.yaml", QStringLiteral("%YAML 1.1\n---\n"
                                               "connection: &exchange\n"
                                               "  accepter: %1\n"
                                               "  connector: serialdev,%2,9600n81,local\n"
                                               "  options:\n"
                                               "    kickolduser: true\n")
                                    .arg(accepter, m_device)
                                    .toUtf8());
    // -n: in the foreground; -u: no UUCP lock files, the test's own device.
    m_process.start(QStringLiteral("ser2net"), {"-n", "-u", "-c", m_dir.path("ser2net.yaml"), "-P", m_dir.path("pid")});
    if (!m_process.waitForStarted(TestPatienceMs))
        return false;
    // Also ending the wait when the process exits makes a ser2net that dies at once fail quickly;
    // the second listensOn tells which condition ended the wait.
    return waitFor([&]() { return listensOn(m_port) || m_process.state() == QProcess::NotRunning; }) &&
           listensOn(m_port);
}

void Ser2net::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Escalates to SIGKILL only when SIGTERM has not ended the process within the patience.
    if (!m_process.waitForFinished(TestPatienceMs)) {
        m_process.kill();
        m_process.waitForFinished(TestPatienceMs);
    }
}

void Ser2net::freeze()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void Ser2net::thaw()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

QString Ser2net::output()
{
    // readAll drains the process buffer, so the text is kept in m_output and each call returns
    // everything since start.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

QString Ser2net::agentPort(const QString &mode) const
{
    return QStringLiteral("%1://127.0.0.1:%2:%3")
        .arg(m_mode == Mode::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
        .arg(m_port)
        .arg(mode);
}

bool listensOn(quint16 port)
{
    // The tables write ports as four upper-case hex digits: port 4000 becomes "0FA0", and 80
    // becomes "0050".
    const QByteArray local = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // An unreadable table is skipped, so the result is false only if neither table shows the port
    // listening.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // local_address is "ADDR:PORT", st 0A is LISTEN.
            if (fields.size() > 3 && fields[1].endsWith(':' + local) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

DroppedPort::DroppedPort(quint16 port)
    : m_port(port)
{
    // m_active is true only if both rules went in, and lift deletes rules only then.
    m_active = rules("-I");
}

DroppedPort::~DroppedPort()
{
    lift();
}

void DroppedPort::lift()
{
    if (m_active)
        rules("-D");
    // Cleared even when the deletion fails, so a later lift or the destructor does not delete
    // again.
    m_active = false;
}

bool DroppedPort::rules(const char *action)
{
    // Loopback carries both ways through INPUT: to the port and from it.
    bool ok = true;
    // execute is called before "&& ok", so the second rule is still attempted after the first
    // fails.
    for (const char *direction : {"--dport", "--sport"})
        ok = QProcess::execute(
                 QStringLiteral("iptables"), {QLatin1String(action), "INPUT", "-p", "tcp", QLatin1String(direction),
                                                 QString::number(m_port), "-j", "DROP"}) == 0 &&
             ok;
    return ok;
}
