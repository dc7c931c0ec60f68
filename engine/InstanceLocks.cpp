#include "engine/InstanceLocks.h"

#include <QDir>
#include <QFileInfo>

QStringList InstanceLocks::take(const Paths &paths)
{
    QStringList problems;
    const auto absolute = [](const QString &path) { return QFileInfo(path).absoluteFilePath(); };
    keep(HeldLock::take(absolute(paths.settings)), QStringLiteral("Soubor ") + absolute(paths.settings), problems);
    keep(HeldLock::takeBeside(absolute(paths.accountingFile)),
        QStringLiteral("Soubor ") + absolute(paths.accountingFile), problems);
    keep(HeldLock::takeBeside(absolute(paths.trapJournal)), QStringLiteral("Soubor ") + absolute(paths.trapJournal),
        problems);
    if (!paths.mailFolder.isEmpty()) {
        const QString folder = QDir(absolute(paths.mailFolder)).absolutePath();
        keep(HeldLock::take(folder), QStringLiteral("Složku ") + folder, problems);
    }
    return problems;
}

void InstanceLocks::keep(HeldLock::Attempt attempt, const QString &what, QStringList &problems)
{
    if (attempt.outcome == HeldLock::Outcome::Held) {
        m_locks.push_back(std::move(attempt.lock));
        return;
    }
    if (attempt.outcome != HeldLock::Outcome::Taken)
        return;
    const QString holder =
        attempt.holder ? QStringLiteral("proces %1").arg(*attempt.holder) : QStringLiteral("jiný proces");
    problems << QStringLiteral("%1 už používá jiný agent (%2)").arg(what, holder);
}
