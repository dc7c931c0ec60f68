/*
 * Replaces a file's whole content by writing the sibling path + ".tmp" and renaming it over the
 * target, then fsyncing the parent directory so the rename survives a crash. WhenDurable fsyncs
 * the temporary before the rename; AtOnce renames first and fsyncs through the still-open
 * descriptor afterwards. Without Unix, QSaveFile's commit does the write and the replace.
 */
#include "platform/DurableReplace.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QFile>
#include <QFileInfo>

#include "platform/PosixIo.h"

#include <fcntl.h>

using posixio::fail;

bool replaceDurably(const QString &path, QByteArrayView bytes, QString *error, ReplaceVisibility visibility)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + ".tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return fail(error, "open");
    const bool syncFirst = visibility == ReplaceVisibility::WhenDurable;
    const bool written = posixio::writeAll(fd, bytes) && (!syncFirst || ::fsync(fd) == 0);
    if (!written) {
        // errno is saved because close and unlink may overwrite it before fail reads it.
        const int savedErrno = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        errno = savedErrno;
        return fail(error, "write");
    }
    if (::rename(temporary.constData(), name.constData()) != 0) {
        // fail reads errno first, before close and unlink can change it.
        const bool failed = fail(error, "rename");
        ::close(fd);
        ::unlink(temporary.constData());
        return failed;
    }
    // Seen already; the content follows its name to the disk.
    const bool contentSynced = syncFirst || ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!contentSynced) {
        errno = savedErrno;
        return fail(error, "sync");
    }
    // The new name is durable only once its directory is.
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(error, "open directory");
    const bool directorySynced = ::fsync(dirFd) == 0;
    ::close(dirFd);
    // A failed directory fsync is reported, though the new content is already in place under the
    // name.
    return directorySynced || fail(error, "sync directory");
}

#else

#include <QSaveFile>

bool replaceDurably(const QString &path, QByteArrayView bytes, QString *error, ReplaceVisibility)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

#endif
