#include "accounting/AccountingDownload.h"

#include "accounting/AccountingJournal.h"
#include "core/AgentSettings.h"
#include "data/Data.h"
#include "log/LogSink.h"

#include <QFile>

AccountingDownload::AccountingDownload(const AgentSettings &settings, LogSink &log, TData &data)
    : m_settings(settings)
    , m_log(log)
    , m_data(data)
{
}

void AccountingDownload::checkJournal()
{
    const QString &file = m_settings.UctFile;
    const QString journal = AccountingJournal::pathFor(file);
    const AccountingStore::Recovery recovery = m_store.recover(file);
    switch (recovery.journal) {
    case AccountingStore::Journal::Missing:
        // A first start has neither; a file without its journal is a gap.
        if (QFile::exists(file))
            m_log.WriteLog({Event::AccountingJournalMissing, {journal}});
        break;
    case AccountingStore::Journal::Damaged:
        m_log.WriteLog({Event::AccountingJournalDamaged, {journal, recovery.reason}});
        break;
    case AccountingStore::Journal::Unverified:
        m_log.WriteLog({Event::AccountingUnverified, {file, Cp1250Text{m_store.lastStored().value_or(QByteArray())}}});
        break;
    case AccountingStore::Journal::Read:
        m_log.WriteLog({Event::AccountingJournalRead, {journal}});
        break;
    }
    reportTail(recovery);
    // Without a journal nothing is known to ask for again.
    const bool known =
        recovery.journal == AccountingStore::Journal::Read || recovery.journal == AccountingStore::Journal::Unverified;
    if (known)
        m_data.RepeatAccounting = true;
}

void AccountingDownload::reportTail(const AccountingStore::Recovery &recovery)
{
    const QString &file = m_settings.UctFile;
    switch (recovery.tail) {
    case AccountingStore::Tail::Whole:
        break;
    case AccountingStore::Tail::Completed:
        m_log.WriteLog(
            {Event::AccountingLineCompleted, {file, Cp1250Text{m_store.lastStored().value_or(QByteArray())}}});
        break;
    case AccountingStore::Tail::Ended:
        m_log.WriteLog({Event::AccountingTailEnded, {file}});
        break;
    case AccountingStore::Tail::Owed:
        m_log.WriteLog({Event::AccountingTailOwed, {file, recovery.tailError}});
        break;
    }
}

void AccountingDownload::requestSent()
{
    m_data.RepeatAccounting = true;
}

void AccountingDownload::HandleAccountingReply(QByteArrayView reply, bool repeated)
{
    // Byte 0 is the error code; the whole rest is the line, however long.
    const QByteArrayView line = reply.isEmpty() ? QByteArrayView() : reply.sliced(1);
    if (line.isEmpty()) {
        // Nothing handed out, nothing held: nothing to ask for again.
        m_data.RepeatAccounting = false;
        m_log.WriteLog(Event::AccountingEmpty);
        return;
    }
    if (repeated && m_store.lastStored() == line) {
        m_data.RepeatAccounting = false;
        m_log.WriteLog(Event::AccountingRepeatStored);
        return;
    }
    // Stored before anything else is done with it: a line the log or a
    // client has seen is a line in the file.
    if (!storeLine(line))
        return;
    m_log.WriteLog({Event::AccountingLine, {Cp1250Text{line.toByteArray()}}});
    lines.append(line.toByteArray());
}

bool AccountingDownload::storeLine(QByteArrayView line)
{
    const QString &file = m_settings.UctFile;
    QString reason;
    const bool stored = m_store.AppendAccountingLine(file, line, &reason);
    m_data.RepeatAccounting = !stored;
    if (stored) {
        ++m_linesStored;
        if (m_lineStored)
            m_lineStored();
    } else {
        ++m_storageFailures;
        m_lastStorageError = reason;
    }
    // One line when storing starts failing and one when it works again,
    // not one per repeat.
    if (stored == m_storeFailing) {
        m_storeFailing = !stored;
        if (stored)
            m_log.WriteLog({Event::AccountingStoredAgain, {file}});
        else
            m_log.WriteLog({Event::AccountingStoreFailed, {file, reason}});
    }
    return stored;
}
