#pragma once

#include "log/LogEvent.h"
#include "platform/HeldLock.h"

#include <QList>

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What one agent must have to itself while it runs: its settings file, its
// accounting file (with the journal beside it), its TRAP journal and the mail
// library's working folder (its spool, its dead letters). A second agent
// pointed at any of them by mistake (a template instance copied from
// another) would send the first one's mail again and store its accounting
// lines twice; it is told which one is held, and by which process.
class InstanceLocks {
public:
    struct Paths {
        QString settings;
        QString accountingFile;
        QString trapJournal;
        QString mailFolder;  // empty: the library's own default
    };

    // Takes every lock; an event for each that another process holds. Those
    // that cannot be taken for any other reason (a folder that does not
    // exist yet, one the agent may not write) are left: the use itself then
    // reports what is wrong.
    QList<LogEvent> take(const Paths &paths);
    void release() { m_locks.clear(); }

private:
    void keep(HeldLock::Attempt attempt, const QString &path, bool folder, QList<LogEvent> &problems);

    std::vector<std::unique_ptr<HeldLock>> m_locks;
};
