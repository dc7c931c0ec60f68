#include "accounting/AccountingStore.h"

#include "accounting/AccountingJournal.h"
#include "common/RegularFile.h"
#include "platform/DurableReplace.h"
#include "platform/ExclusiveAppend.h"

#include <QFile>

namespace {

QByteArray record(QByteArrayView line)
{
    return line.toByteArray() + "\r\n";
}

}  // namespace

bool AccountingStore::AppendAccountingLine(const QString &fileName, QByteArrayView line, QString *reason)
{
    const QString journalPath = AccountingJournal::pathFor(fileName);
    // The journal names the line and its spot before a byte of it is
    // written: a crash from here on is resolved by looking at the spot.
    const auto writeIntent = [&](const FileSpot &spot, QString *error) {
        const AccountingJournal intent{m_last, AccountingJournal::Pending{line.toByteArray(), spot}};
        if (replaceDurably(journalPath, intent.encode(), error))
            return true;
        if (error)
            *error = journalPath + QStringLiteral(": ") + *error;
        return false;
    };
    if (!appendExclusively(fileName, record(line), reason, writeIntent))
        return false;
    m_last = line.toByteArray();
    // Should this fail, the intent stays and the start-up check finds the
    // line at its spot: the line counts as stored either way.
    const AccountingJournal done{m_last, std::nullopt};
    [[maybe_unused]] const bool closed = replaceDurably(journalPath, done.encode());
    // The file's name was changed: a journal left beside the old file would
    // make a later start with that file store a line again that is here.
    if (!m_journalPath.isEmpty() && m_journalPath != journalPath)
        QFile::remove(m_journalPath);
    m_journalPath = journalPath;
    return true;
}

AccountingStore::Recovery AccountingStore::recover(const QString &fileName)
{
    m_last.reset();
    m_journalPath = AccountingJournal::pathFor(fileName);
    const RegularFileContent file = readRegularFile(m_journalPath, AccountingJournal::MaxBytes);
    if (!file.exists)
        return {};
    if (!file.error.isEmpty())
        return {Journal::Damaged, file.error};
    QString reason;
    const auto journal = AccountingJournal::decode(file.bytes, &reason);
    if (!journal)
        return {Journal::Damaged, reason};

    m_last = journal->last;
    if (!journal->pending)
        return {Journal::Read, {}};
    const AccountingJournal::Pending &pending = *journal->pending;
    const QByteArray expected = record(pending.line);
    const auto found = readAtSpot(fileName, pending.spot, expected.size());
    if (!found) {
        m_last = pending.line;
        return {Journal::Unverified, {}};
    }
    if (*found == expected)
        m_last = pending.line;
    return {Journal::Read, {}};
}
