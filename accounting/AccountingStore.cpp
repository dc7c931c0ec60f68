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

AccountingStore::Recovery journalIs(AccountingStore::Journal journal, const QString &reason = {})
{
    AccountingStore::Recovery recovery;
    recovery.journal = journal;
    recovery.reason = reason;
    return recovery;
}

}  // namespace

bool AccountingStore::AppendAccountingLine(const QString &fileName, QByteArrayView line, QString *reason)
{
    if (m_lineEndOwed) {
        if (!appendExclusively(fileName, "\r\n", reason))
            return false;
        m_lineEndOwed = false;
    }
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
    m_lineEndOwed = false;
    std::optional<CutOff> cutOff;
    Recovery recovery = readJournal(fileName, &cutOff);
    settleTail(fileName, cutOff, recovery);
    return recovery;
}

AccountingStore::Recovery AccountingStore::readJournal(const QString &fileName, std::optional<CutOff> *cutOff)
{
    m_journalPath = AccountingJournal::pathFor(fileName);
    const RegularFileContent file = readRegularFile(m_journalPath, AccountingJournal::MaxBytes);
    if (!file.exists)
        return {};
    if (!file.error.isEmpty())
        return journalIs(Journal::Damaged, file.error);
    QString reason;
    const auto journal = AccountingJournal::decode(file.bytes, &reason);
    if (!journal)
        return journalIs(Journal::Damaged, reason);

    m_last = journal->last;
    if (!journal->pending)
        return journalIs(Journal::Read);
    const AccountingJournal::Pending &pending = *journal->pending;
    const QByteArray expected = record(pending.line);
    const auto found = readAtSpot(fileName, pending.spot, expected.size());
    if (!found) {
        m_last = pending.line;
        return journalIs(Journal::Unverified);
    }
    if (*found == expected)
        m_last = pending.line;
    else if (!found->isEmpty() && expected.startsWith(*found))
        *cutOff = CutOff{pending.line, found->size()};
    return journalIs(Journal::Read);
}

void AccountingStore::settleTail(const QString &fileName, const std::optional<CutOff> &cutOff, Recovery &recovery)
{
    QString error;
    if (cutOff) {
        // The journal knows the whole line: its rest is written, and it
        // counts as stored, once.
        if (appendExclusively(fileName, record(cutOff->line).mid(cutOff->written), &error)) {
            m_last = cutOff->line;
            // Should this fail, the next start finds the line whole at its spot.
            [[maybe_unused]] const bool closed =
                replaceDurably(m_journalPath, AccountingJournal{m_last, std::nullopt}.encode());
            recovery.tail = Tail::Completed;
            return;
        }
    } else {
        QFile file(fileName);
        const qint64 size = file.size();
        if (size <= 0 || !file.open(QIODevice::ReadOnly) || !file.seek(size - 1) || file.read(1) == "\n")
            return;
        file.close();
        if (appendExclusively(fileName, "\r\n", &error)) {
            recovery.tail = Tail::Ended;
            return;
        }
    }
    m_lineEndOwed = true;
    recovery.tail = Tail::Owed;
    recovery.tailError = error;
}
