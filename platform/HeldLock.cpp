#include "platform/HeldLock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// Who holds a lock on the file: /proc/locks names the process and the file
// by device and inode ("1: FLOCK  ADVISORY  WRITE 1234 08:02:5678 0 EOF").
std::optional<qint64> holderOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    const QByteArray file = QByteArray::number(major(status.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(status.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(qulonglong(status.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Bounded: a machine holds some hundreds of locks.
    for (const QByteArray &line : locks.read(1 << 20).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A waiting lock is marked "->" and shifts its fields by one.
        const qsizetype at = fields.size() > 1 && fields[1] == "->" ? 1 : 0;
        if (fields.size() > at + 5 && fields[at + 5] == file) {
            bool ok = false;
            const qint64 pid = fields[at + 4].toLongLong(&ok);
            if (ok && pid > 0 && pid != ::getpid())
                return pid;
        }
    }
    return std::nullopt;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

HeldLock::Attempt HeldLock::lockOpened(int fd)
{
    Attempt attempt;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        attempt.outcome = Outcome::Held;
        attempt.lock.reset(new HeldLock(fd));
        return attempt;
    }
    const int error = errno;
    attempt.outcome = error == EWOULDBLOCK ? Outcome::Taken : Outcome::Failed;
    attempt.error = QString::fromLocal8Bit(std::strerror(error));
    if (attempt.outcome == Outcome::Taken)
        attempt.holder = holderOf(fd);
    ::close(fd);
    return attempt;
}

HeldLock::Attempt HeldLock::take(const QString &path)
{
    // Never waits on what is no plain file or folder (a FIFO would).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        Attempt attempt;
        attempt.outcome = errno == ENOENT ? Outcome::Missing : Outcome::Failed;
        attempt.error = systemError();
        return attempt;
    }
    return lockOpened(fd);
}

HeldLock::Attempt HeldLock::takeBeside(const QString &path)
{
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    const int fd =
        ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0640);
    if (fd < 0) {
        Attempt attempt;
        attempt.outcome = errno == ENOENT ? Outcome::Missing : Outcome::Failed;
        attempt.error = systemError();
        return attempt;
    }
    return lockOpened(fd);
}

HeldLock::~HeldLock()
{
    ::close(m_fd);
}

#else

// Elsewhere the files are opened without sharing as they are used.
HeldLock::Attempt HeldLock::lockOpened(int)
{
    return {};
}

HeldLock::Attempt HeldLock::take(const QString &)
{
    Attempt attempt;
    attempt.outcome = Outcome::Missing;
    return attempt;
}

HeldLock::Attempt HeldLock::takeBeside(const QString &path)
{
    return take(path);
}

HeldLock::~HeldLock() = default;

#endif
