/*
 * Plays the exchange on the master side of a non-blocking pseudo-terminal. A read notifier feeds
 * incoming bytes one at a time to the packet receiver; each complete frame goes to handleRequest,
 * which builds the model's reply and either holds it, delays it or hands it to send. send cuts the
 * reply into writes with replyWrites and queues them, and flushWrites drains the queue, waiting on
 * the write notifier when the terminal is full and on the spacing timer between byte-wise writes.
 * m_queuedBytes tracks the unwritten queue so it never grows past 1 MiB.
 */
#include "sim/ExchangeSimulator.h"

#include "common/Cp1250.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTime>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Limit on bytes queued for the terminal; a reply that would pass it is dropped whole.
constexpr qsizetype kMaxQueuedBytes = 1 << 20;
constexpr int kReadChunk = 4096;
constexpr int kReadsPerWakeUp = 16;  // endless input must not starve the loop
// Pause between the single-byte writes of a bytewise reply.
constexpr int kByteSpacingMs = 2;
constexpr int kShownBytes = 64;
constexpr qint64 kMaxScenarioBytes = 1 << 20;

QString hex(QByteArrayView bytes)
{
    // Only the first kShownBytes bytes are shown: a 70-byte message prints 64 hex pairs followed
    // by " ... (70 bytes)".
    QString text = QString::fromLatin1(
        bytes.first(std::min<qsizetype>(bytes.size(), kShownBytes)).toByteArray().toHex(' ').toUpper());
    if (bytes.size() > kShownBytes)
        text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return text;
}

QString shaping(const SimFaults &faults)
{
    QStringList notes;
    if (faults.lateMs > 0)
        notes << QStringLiteral("%1 ms late").arg(faults.lateMs);
    if (faults.wrongCrc)
        notes << QStringLiteral("wrong CRC");
    if (faults.brokenStuffing)
        notes << QStringLiteral("broken stuffing");
    if (faults.garbage)
        notes << QStringLiteral("garbage before");
    if (faults.bytewise)
        notes << QStringLiteral("one byte per write");
    if (faults.twoFrames)
        notes << QStringLiteral("sent twice in one write");
    // An empty string when no shaping fault is set, so the printed reply line then ends at its
    // words.
    return notes.isEmpty() ? QString() : QStringLiteral(" [") + notes.join(QStringLiteral(", ")) + u']';
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

ExchangeSimulator::ExchangeSimulator(QObject *parent)
    : QObject(parent)
{
    m_spacing.setSingleShot(true);
    m_spacing.setInterval(kByteSpacingMs);
    connect(&m_spacing, &QTimer::timeout, this, &ExchangeSimulator::flushWrites);
    openTerminal();
}

ExchangeSimulator::~ExchangeSimulator()
{
    // The link is removed only if it still points at this terminal's slave, so a link that was
    // replaced in the meantime is left alone.
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).symLinkTarget() == m_slavePath)
        QFile::remove(m_linkPath);
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

void ExchangeSimulator::openTerminal()
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; O_NONBLOCK is
    // set separately with fcntl below.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256] = {};
    // Each step depends on the one before it; the first failure records the error, closes the
    // master and leaves m_master at -1, so isReady() stays false.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0 || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
        m_error = systemError("pseudo-terminal");
        if (master >= 0)
            ::close(master);
        return;
    }
    // Held open so the master never sees a hang-up while the agent's port is
    // closed; raw, so nothing is echoed or translated before the agent sets it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios mode = {};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) {
        m_error = systemError(name);
        ::close(master);
        if (slave >= 0)
            ::close(slave);
        return;
    }
    ::cfmakeraw(&mode);
    ::cfsetspeed(&mode, B9600);
    ::tcsetattr(slave, TCSANOW, &mode);

    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ExchangeSimulator::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // The write notifier stays off until a write would block; if it were left on, an
    // always-writable master would wake the loop for nothing.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ExchangeSimulator::flushWrites);
}

bool ExchangeSimulator::linkTo(const QString &path)
{
    if (!isReady())
        return false;
    const QFileInfo existing(path);
    // Only a symbolic link is replaced; a regular file or directory at path makes linking fail
    // without being touched.
    if (existing.isSymLink()) {
        QFile::remove(path);
    } else if (existing.exists()) {
        m_error = path + QStringLiteral(": exists and is not a link");
        return false;
    }
    if (!QFile::link(m_slavePath, path)) {
        m_error = path + QStringLiteral(": cannot make the link");
        return false;
    }
    m_linkPath = path;
    return true;
}

bool ExchangeSimulator::loadScenario(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // The size is checked before reading, so a file over 1 MiB is never loaded into memory.
    if (file.size() > kMaxScenarioBytes) {
        *error = path + QStringLiteral(": larger than a scenario can be");
        return false;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (int k = 0; k < lines.size(); ++k) {
        const SimCommandResult result = command(lines[k]);
        // Commands run as they are read, so lines before a failing one stay in force; the reported
        // line number counts from 1.
        if (!result.ok || result.quit) {
            *error = QStringLiteral("%1:%2: %3")
                         .arg(path)
                         .arg(k + 1)
                         .arg(result.quit ? QStringLiteral("quit only on standard input") : result.text);
            return false;
        }
    }
    return true;
}

void ExchangeSimulator::readMaster()
{
    char buffer[kReadChunk];
    // At most kReadsPerWakeUp chunks per wake-up; the notifier fires again if input remains.
    for (int round = 0; round < kReadsPerWakeUp; ++round) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The master is non-blocking, so EAGAIN means the input has been read to the end for now.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            // Cannot happen while the slave is held open; never spin on it.
            print(systemError("pseudo-terminal read"));
            m_readNotifier->setEnabled(false);
            return;
        }
        // One byte per call, so a second frame in the same read is heard too.
        for (ssize_t k = 0; k < got; ++k) {
            // ReceiveByte returns true when a frame is complete; its first byte is taken as the
            // packet number and the remaining Length() - 1 bytes as the message.
            if (m_receiver.ReceiveByte(static_cast<quint8>(buffer[k])))
                handleRequest(m_receiver.InCom[0], QByteArray(reinterpret_cast<const char *>(&m_receiver.InCom[1]),
                                                              m_receiver.Length() - 1));
        }
    }
}

void ExchangeSimulator::handleRequest(quint8 number, const QByteArray &message)
{
    m_requests.push_back({number, message});
    // Only the newest MaxKeptRequests requests are kept; the oldest goes first.
    if (m_requests.size() > MaxKeptRequests)
        m_requests.pop_front();
    print(QStringLiteral("<- #%1  %2  | %3").arg(number).arg(hex(message), m_model.describeRequest(message)));
    emit requestReceived(number, message);
    // A silent request is still recorded, printed and signalled, so a test can see what went
    // unanswered.
    if (m_faults.silent) {
        print(QStringLiteral("   #%1 not answered: silent").arg(number));
        return;
    }
    const QByteArray reply = m_faults.errorCode != 0
        ? ExchangeModel::errorReply(message, static_cast<quint8>(m_faults.errorCode))
        : m_model.answer(message);
    const QString words = m_model.describeReply(message, reply);
    // The faults are copied now, so a held or late reply keeps the shape it had when the request
    // came in, even if later commands change m_faults.
    const SimFaults faults = m_faults;
    // Only a normal GetUCT reply longer than its first byte counts as handing out a line.
    const bool handsOut = !message.isEmpty() && quint8(message[0]) == Exchange::CmdGetUct && reply.size() > 1 &&
        faults.errorCode == 0;
    if (faults.hold) {
        print(QStringLiteral("   #%1 held").arg(number));
        m_held.push_back({number, reply, words, faults, handsOut});
        return;
    }
    if (faults.lateMs > 0)
        QTimer::singleShot(faults.lateMs, this, [this, number, reply, words, faults, handsOut]() {
            send(number, reply, words, faults, handsOut);
        });
    else
        send(number, reply, words, faults, handsOut);
}

SimCommandResult ExchangeSimulator::command(QStringView line)
{
    const SimCommandResult result = runSimCommand(m_model, m_faults, line);
    // Held replies go out as soon as a command leaves hold off, in the order they were held; the
    // swap empties m_held before any of them is sent.
    if (!m_faults.hold) {
        std::vector<HeldReply> held;
        held.swap(m_held);
        for (const HeldReply &reply : held)
            send(reply.number, reply.reply, reply.words, reply.faults, reply.handsOut);
    }
    return result;
}

void ExchangeSimulator::send(quint8 number, const QByteArray &reply, const QString &words, const SimFaults &faults,
                             bool handsOut)
{
    std::vector<QByteArray> writes = replyWrites(number, reply, faults);
    qsizetype total = 0;
    for (const QByteArray &bytes : writes)
        total += bytes.size();
    // The whole reply is dropped rather than queued in part, so a half frame never reaches the
    // terminal.
    if (m_queuedBytes + total > kMaxQueuedBytes) {
        print(QStringLiteral("   #%1 dropped: nobody reads the terminal").arg(number));
        return;
    }
    for (QByteArray &bytes : writes)
        m_writes.push_back({std::move(bytes), faults.bytewise});
    m_queuedBytes += total;
    ++m_repliesSent;
    print(QStringLiteral("-> #%1  %2  | %3%4").arg(number).arg(hex(reply), words, shaping(faults)));
    // Writes at once if possible; handedOut follows only after the bytes are queued and a write
    // has been tried.
    flushWrites();
    if (!handsOut)
        return;
    // The handed-out line is the reply without its first byte.
    const QByteArray line = reply.sliced(1);
    if (m_reportHandouts)
        print(QStringLiteral("handed out #%1 \"%2\"").arg(number).arg(fromCp1250(line)));
    emit handedOut(number, line);
}

void ExchangeSimulator::flushWrites()
{
    // While the spacing timer runs, writes wait; its timeout calls flushWrites again.
    if (m_spacing.isActive())
        return;
    while (!m_writes.empty()) {
        PendingWrite &pending = m_writes.front();
        const ssize_t written = ::write(m_master, pending.bytes.constData(), pending.bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // The terminal is full: the write notifier calls flushWrites again once there is room.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        // Any other error drops everything queued and resets the count, so later replies can still
        // be queued.
        if (written < 0) {
            print(systemError("pseudo-terminal write"));
            m_writes.clear();
            m_queuedBytes = 0;
            break;
        }
        m_queuedBytes -= written;
        // A partial write keeps the rest at the head of the queue for the next pass.
        pending.bytes.remove(0, written);
        if (!pending.bytes.isEmpty())
            continue;
        const bool spaced = pending.spaced;
        m_writes.pop_front();
        // After a spaced write the next one waits kByteSpacingMs on the timer, with the write
        // notifier off so it cannot jump ahead.
        if (spaced && !m_writes.empty()) {
            m_writeNotifier->setEnabled(false);
            m_spacing.start();
            return;
        }
    }
    m_writeNotifier->setEnabled(false);
}

void ExchangeSimulator::print(const QString &line) const
{
    // Each printed line starts with the time to the millisecond; without a printer nothing is
    // printed.
    if (m_printer)
        m_printer(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + line);
}
