#include "accounting/AccountingDownload.h"

#include "accounting/AccountingJournal.h"
#include "common/Cp1250.h"
#include "core/AgentSettings.h"
#include "data/Data.h"
#include "log/LogSink.h"

#include <QFile>

namespace {

const QString kFromExchange = QStringLiteral("<COM");
const QString kError = QStringLiteral("!Err");
const QString kOk = QStringLiteral("-OK-");

}  // namespace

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
            m_log.WriteLog(kError, QStringLiteral("Chybí deník účtování %1, poslední řádek nelze ověřit").arg(journal));
        break;
    case AccountingStore::Journal::Damaged:
        m_log.WriteLog(kError, QStringLiteral("Poškozený deník účtování %1 (%2), poslední řádek nelze ověřit")
                                   .arg(journal, recovery.reason));
        break;
    case AccountingStore::Journal::Unverified:
        m_log.WriteLog(kError, QStringLiteral("Nelze ověřit uložení účtovacího řádku, soubor %1 byl vyměněn: %2")
                                   .arg(file, fromCp1250(m_store.lastStored().value_or(QByteArray()))));
        break;
    case AccountingStore::Journal::Read:
        m_log.WriteLog(kOk, QStringLiteral("Načtení deníku účtování ") + journal);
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
        m_log.WriteLog(kOk, QStringLiteral("Účtovací řádek přerušený při ukládání do %1 dokončen: %2")
                                .arg(file, fromCp1250(m_store.lastStored().value_or(QByteArray()))));
        break;
    case AccountingStore::Tail::Ended:
        m_log.WriteLog(kError, QStringLiteral("Soubor %1 končil řádkem bez konce, který agent nezapsal; "
                                              "další účtovací řádek začne na novém řádku")
                                   .arg(file));
        break;
    case AccountingStore::Tail::Owed:
        m_log.WriteLog(kError, QStringLiteral("Soubor %1 končí nedokončeným řádkem, konec řádku nelze zapsat (%2); "
                                              "další účtovací řádek začne na novém řádku")
                                   .arg(file, recovery.tailError));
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
        if (m_settings.logFlags.Com_PureIn)
            m_log.WriteLog(kFromExchange, QStringLiteral("Prázdný účtovací řádek"));
        return;
    }
    if (repeated && m_store.lastStored() == line) {
        m_data.RepeatAccounting = false;
        if (m_settings.logFlags.Com_In)
            m_log.WriteLog(kFromExchange, QStringLiteral("Opakovaný účtovací řádek je již uložen"));
        return;
    }
    // Stored before anything else is done with it: a line the log or a
    // client has seen is a line in the file.
    if (!storeLine(line))
        return;
    if (m_settings.logFlags.Com_In)
        m_log.WriteLog(kFromExchange, fromCp1250(line));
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
            m_log.WriteLog(kOk, QStringLiteral("Účtovací řádek opět uložen do ") + file);
        else
            m_log.WriteLog(kError, QStringLiteral("Chyba ukládání účtovacího řádku do %1: %2").arg(file, reason));
    }
    return stored;
}
