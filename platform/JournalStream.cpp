/*
 * Compares standard error's device and inode with the two decimal numbers in JOURNAL_STREAM; both
 * must parse and match, or the answer is false.
 */
#include "platform/JournalStream.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

bool standardErrorIsJournal()
{
    const QList<QByteArray> parts = qgetenv("JOURNAL_STREAM").split(':');
    // A value such as "8:1234" splits into two parts; any other count is rejected.
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat stream {};
    return deviceOk && inodeOk && ::fstat(2, &stream) == 0 && qulonglong(stream.st_dev) == device &&
           qulonglong(stream.st_ino) == inode;
}

#else

bool standardErrorIsJournal()
{
    return false;
}
#endif
