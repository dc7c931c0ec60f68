/*
 * Tries a lock on the settings file itself, on the accounting file and the TRAP journal through
 * locks beside them, and on the mail folder when one is set. Every lock it gets is kept until
 * release, and each lock that another process holds becomes a log event.
 */
#include "engine/InstanceLocks.h"

#include <QDir>
#include <QFileInfo>

QList<LogEvent> InstanceLocks::take(const Paths &paths)
{
    QList<LogEvent> problems;
    const auto absolute = [](const QString &path) { return QFileInfo(path).absoluteFilePath(); };
    keep(HeldLock::take(absolute(paths.settings)), absolute(paths.settings), false, problems);
    keep(HeldLock::takeBeside(absolute(paths.accountingFile)), absolute(paths.accountingFile), false, problems);
    keep(HeldLock::takeBeside(absolute(paths.trapJournal)), absolute(paths.trapJournal), false, problems);
    if (!paths.mailFolder.isEmpty()) {
        const QString folder = QDir(absolute(paths.mailFolder)).absolutePath();
        keep(HeldLock::take(folder), folder, true, problems);
    }
    return problems;
}

void InstanceLocks::keep(HeldLock::Attempt attempt, const QString &path, bool folder, QList<LogEvent> &problems)
{
    if (attempt.outcome == HeldLock::Outcome::Held) {
        m_locks.push_back(std::move(attempt.lock));
        return;
    }
    // Outcomes other than Held and Taken produce no event; the later use of the file reports what
    // is wrong.
    if (attempt.outcome != HeldLock::Outcome::Taken)
        return;
    // When the holder is known, the event names that process as well as the path.
    if (attempt.holder)
        problems << LogEvent(folder ? Event::FolderHeldByProcess : Event::FileHeldByProcess, {path, *attempt.holder});
    else
        problems << LogEvent(folder ? Event::FolderHeldByOther : Event::FileHeldByOther, {path});
}
