/*
 * Appends bytes to a file under an exclusive flock and records where they land as a FileSpot
 * (device, inode, end offset). A BeforeAppend callback may veto the write, and a failed write is
 * cut back to the old end. readAtSpot later reads at such a spot only if the path still names the
 * same file. Without Unix, QFile is used and the spot's identity fields stay zero.
 */
#include "platform/ExclusiveAppend.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include "platform/PosixIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

using posixio::Closer;
using posixio::fail;
using posixio::writeAll;

bool appendExclusively(const QString &path, QByteArrayView bytes, QString *error, const BeforeAppend &beforeAppend)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return fail(error, "open");
    // Closer closes fd on every return, including the early failures below.
    const Closer closer{fd};

    // A pipe or a device would block the agent or never hold the line.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return fail(error, "not a regular file");
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(error, "lock");
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return fail(error, "seek");
    // The callback sees the end offset before any write, so it can record where the bytes will
    // start.
    if (beforeAppend && !beforeAppend(FileSpot{status.st_dev, status.st_ino, end}, error))
        return false;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const bool failed = fail(error, "write");
        // Take back what part of the bytes did land.
        [[maybe_unused]] const int truncated = ::ftruncate(fd, end);
        return failed;
    }
    return true;
}

std::optional<QByteArray> readAtSpot(const QString &path, const FileSpot &spot, qint64 length)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    const Closer closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != spot.device ||
        status.st_ino != spot.inode)
        return std::nullopt;
    // Reads at most 1 MiB: a length of 5,000,000 reads 1,048,576 bytes, and a negative one reads
    // none.
    QByteArray bytes(static_cast<qsizetype>(std::clamp<qint64>(length, 0, qint64(1) << 20)), '\0');
    const ssize_t got = ::pread(fd, bytes.data(), static_cast<size_t>(bytes.size()), spot.offset);
    // A pread error or end of file gives an empty array, not nullopt.
    bytes.resize(got > 0 ? got : 0);
    return bytes;
}

#else

// Without inode numbers a file is known by its name alone.
bool appendExclusively(const QString &path, QByteArrayView bytes, QString *error, const BeforeAppend &beforeAppend)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 end = file.size();
    if (beforeAppend && !beforeAppend(FileSpot{0, 0, end}, error))
        return false;
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.resize(end);
        return false;
    }
    return true;
}

std::optional<QByteArray> readAtSpot(const QString &path, const FileSpot &spot, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(spot.offset))
        return std::nullopt;
    return file.read(std::clamp<qint64>(length, 0, qint64(1) << 20));
}

#endif
