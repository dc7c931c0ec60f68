#include "mail602/Mail602.h"

#include "common/Cp1250.h"
#include "core/AgentSettings.h"
#include "data/Data.h"
#include "log/LogSink.h"
#include "mail602/Mail602Library.h"
#include "mail602/RecordText.h"

#include <QSet>

namespace {

bool isGone(const MessageEntry &entry)
{
    return (entry.flags & AGENTKV_FLAGS_GONE) != 0;
}

}  // namespace

// What one cycle may still walk of the library's lists; says once when a
// list ran past its bounds.
class TMail602::Walk {
public:
    explicit Walk(LogSink &log) : m_log(log) {}

    bool firstVisit(const void *record) { return withinBounds(m_records.size() < MaxMailboxRecords && !seen(record)); }
    bool entryAllowed() { return withinBounds(++m_entries <= MaxEntriesPerCycle); }
    bool cutOff() const { return m_reported; }
    bool withinBounds(bool ok)
    {
        if (!ok && !m_reported) {
            m_log.WriteLog(Event::MailListLooping);
            m_reported = true;
        }
        return ok;
    }

private:
    bool seen(const void *record)
    {
        const qsizetype before = m_records.size();
        m_records.insert(record);
        return m_records.size() == before;
    }

    LogSink &m_log;
    QSet<const void *> m_records;
    int m_entries = 0;
    bool m_reported = false;
};

bool TMail602::SyncMailboxes()
{
    if (!m_ready)
        return false;
    int mode = AGENTKV_READ_ALL;
    if (!m_fullReadPending) {
        if (m_library->RychlyTestZmenVeSchrankach() == 0)
            return false;
        mode = AGENTKV_READ_CHANGES;
    }

    ReadRequest request{};
    request.mode = mode;
    MailboxRecord *list = nullptr;
    const std::int32_t result = m_library->NactiZmenyVeSchrankach(&list, &request);
    MailboxRecord *listAsReturned = list;
    if (result != 0) {
        m_log.WriteLog({Event::MailReadChangesFailed, {qint64(result)}});
        m_fullReadPending = true;
        return true;  // the unchanged counters still go to the exchange
    }

    if (mode == AGENTKV_READ_ALL)
        m_data.ClearMailboxes();
    Walk walk(m_log);
    for (MailboxRecord *record = list; record && walk.firstVisit(record);) {
        // The list's own link: a record read again may stand elsewhere.
        MailboxRecord *const next = record->next;
        syncRecord(record, mode, request, walk);
        record = next;
    }
    m_library->PotvrdPreneseniZmenVeSchrankach(&listAsReturned);
    // What a cut-off walk did not see is read in full next time.
    m_fullReadPending = walk.cutOff();
    return true;
}

void TMail602::syncRecord(MailboxRecord *record, int mode, ReadRequest &request, Walk &walk)
{
    const bool syncError = record->status == SyncErrorStatus;
    // The number as the list gave it, before a re-read may replace the record.
    const QByteArray listedNumber = fieldText(record->number);
    MailboxRecord *current = record;
    std::int32_t readResult = 0;
    if (syncError) {
        m_log.WriteLog(Event::MailSyncError);
        request.mode = AGENTKV_READ_ALL;
        readResult = m_library->NactiZmenyVeSchrance(&current, &request, record);
    }

    Counters counters;
    QByteArray number;
    if (readResult != 0 || current == nullptr) {
        m_log.WriteLog({Event::MailSyncFailed, {qint64(readResult)}});
        number = listedNumber;
    } else {
        number = fieldText(current->number);
        countGroups(*current, mode, syncError, counters, walk);
        LogSubject mailbox;
        mailbox.mailboxOwner = fromCp1250(fieldText(current->name));
        mailbox.line = fromCp1250(number);
        m_log.WriteLog({Event::MailboxSynced,
                        {Cp1250Text{number}, qint64(counters.text), qint64(counters.fax), qint64(counters.voice)},
                        mailbox});
    }

    if (mode == AGENTKV_READ_ALL || syncError)
        m_data.SetMailbox(number, counters.text, counters.fax, counters.voice, 0);
    else
        m_data.AddMailbox(number, counters.text, counters.fax, counters.voice, 0);

    if (syncError) {
        m_library->PotvrdPreneseniZmenVeSchrance(&current);
        request.mode = mode;
    }
}

void TMail602::countGroups(const MailboxRecord &record, int mode, bool readAgain, Counters &counters, Walk &walk)
{
    QSet<const MessageGroup *> seen;
    for (const MessageGroup *group = record.groups; group; group = group->next) {
        if (!walk.withinBounds(seen.size() < MaxGroupsPerRecord && !seen.contains(group)))
            return;
        seen.insert(group);
        countGroup(*group, mode, readAgain, counters, walk);
    }
}

void TMail602::Counters::add(char kind, int n)
{
    if (kind == 'F')
        fax += n;
    else if (kind == 'H')
        voice += n;
    else
        text += n;
}

// A full read takes the group's number and remembers every message under the
// group's kind. A changes-only read counts each new message under the group's
// kind and takes each removal off the counter its message was counted under.
// A mailbox read again in full reports messages counted before: they are
// remembered once, so the list does not grow with every re-read.
void TMail602::countGroup(const MessageGroup &group, int mode, bool readAgain, Counters &counters, Walk &walk)
{
    if (mode == AGENTKV_READ_ALL) {
        for (const MessageEntry *entry = group.first; entry && walk.entryAllowed(); entry = entry->next)
            m_counted.appendOnce(group.kind, entry->identifier);
        counters.add(group.kind, group.count);
        return;
    }
    for (const MessageEntry *entry = group.first; entry && walk.entryAllowed(); entry = entry->next) {
        if (!isGone(*entry)) {
            counters.add(group.kind, 1);
            if (readAgain)
                m_counted.appendOnce(group.kind, entry->identifier);
            else
                m_counted.append(group.kind, entry->identifier);
        } else if (const std::optional<char> countedAs = m_counted.take(entry->identifier)) {
            counters.add(*countedAs, -1);
        }
    }
}

void HandleMailboxReply(LogSink &log, QByteArrayView reply)
{
    const int code = reply.isEmpty() ? 0 : static_cast<std::uint8_t>(reply[0]);
    if (code != 0)
        log.WriteLog({Event::MailboxWriteFailed, {qint64(code)}});
    else
        log.WriteLog(Event::MailboxWritten);
}
