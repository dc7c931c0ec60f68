/*
 * Works out, per user, what a snapshot adds to or removes from the last confirmed mailbox state,
 * and keeps at most MaxIssued record lists handed to the agent. read and readAgain build lists and
 * pass them through issue; confirmList and confirmRecord find a list by its first record, may move
 * the confirmed state forward from its snapshot, and drop it. Sequence numbers stop a late
 * confirmation of an older list from rolling the state back.
 */
#include "agentkv/ChangeTracker.h"

#include <algorithm>

namespace agentkv {

ChangeTracker::ChangeTracker(std::vector<UserIdentity> users, const Snapshot &initial)
    : m_users(std::move(users))
    , m_confirmed(initial.users)
{
}

bool ChangeTracker::changesWaiting(const Snapshot &latest) const
{
    return latest.users != m_confirmed;
}

PlannedRecord ChangeTracker::fullRecord(const Snapshot &snapshot, std::size_t user) const
{
    // Every message is listed as present, none as gone.
    PlannedRecord planned{user, 0, {}, snapshot.users[user]};
    planned.entries.reserve(planned.state->messages.size());
    for (const MessageRef &message : planned.state->messages)
        planned.entries.push_back({message.id, message.kind, false});
    return planned;
}

// New messages are those in the snapshot and not confirmed, gone ones the
// other way round; both lists are sorted by identifier.
bool ChangeTracker::changedRecord(const Snapshot &snapshot, std::size_t user, PlannedRecord &planned) const
{
    const StatePtr &now = snapshot.users[user];
    const StatePtr &then = m_confirmed[user];
    if (now == then)
        return false;
    planned = PlannedRecord{user, 0, {}, now};
    // A changed track epoch means the two message lists cannot be compared: the record carries
    // only the sync error status and no entries.
    if (now->trackEpoch != then->trackEpoch) {
        planned.status = AGENTKV_STATUS_SYNC_ERROR;
        return true;
    }
    auto a = now->messages.begin();
    auto b = then->messages.begin();
    // A merge of two sorted lists. Example: now 1,3,4 and confirmed 1,2,4 give 2 gone, then 3 new;
    // identifiers on both sides are skipped.
    while (a != now->messages.end() || b != then->messages.end()) {
        if (b == then->messages.end() || (a != now->messages.end() && a->id < b->id)) {
            planned.entries.push_back({a->id, a->kind, false});
            ++a;
        } else if (a == now->messages.end() || b->id < a->id) {
            planned.entries.push_back({b->id, b->kind, true});
            ++b;
        } else {
            ++a;
            ++b;
        }
    }
    // A different state with the same messages reports nothing.
    return !planned.entries.empty();
}

MailboxRecord *ChangeTracker::read(SnapshotPtr snapshot, bool full)
{
    std::vector<PlannedRecord> planned;
    // Users beyond either the configured list or the snapshot are left out.
    for (std::size_t user = 0; user < m_users.size() && user < snapshot->users.size(); ++user) {
        if (full) {
            planned.push_back(fullRecord(*snapshot, user));
            continue;
        }
        PlannedRecord changed;
        if (changedRecord(*snapshot, user, changed))
            planned.push_back(std::move(changed));
    }
    Issued issued;
    // Each list, even an empty one, takes the next sequence number.
    issued.sequence = ++m_sequence;
    issued.records = std::make_unique<RecordList>(std::move(planned), m_users);
    issued.snapshot = std::move(snapshot);
    return issue(std::move(issued));
}

MailboxRecord *ChangeTracker::readAgain(const MailboxRecord *record)
{
    // Only multi-record lists are searched, so a record from an earlier readAgain is not read
    // again.
    const auto list = std::find_if(m_issued.begin(), m_issued.end(),
        [record](const Issued &issued) { return !issued.single && issued.records->holds(record); });
    if (list == m_issued.end())
        return nullptr;
    Issued issued;
    // The single list shares its source's sequence and snapshot, so its confirmation is ordered
    // against the same lists.
    issued.sequence = list->sequence;
    issued.snapshot = list->snapshot;
    issued.single = true;
    std::vector<PlannedRecord> planned;
    planned.push_back(fullRecord(*issued.snapshot, list->records->userOf(record)));
    issued.records = std::make_unique<RecordList>(std::move(planned), m_users);
    return issue(std::move(issued));
}

MailboxRecord *ChangeTracker::issue(Issued issued)
{
    m_issued.push_back(std::move(issued));
    // The oldest list is dropped whatever its kind; a later confirmation of it finds nothing and
    // is ignored.
    if (m_issued.size() > MaxIssued)
        m_issued.pop_front();
    return m_issued.back().records->first();
}

// Searches newest first; std::next(it).base() turns the reverse iterator into a forward one at the
// same element.
std::deque<ChangeTracker::Issued>::iterator ChangeTracker::findList(const MailboxRecord *first, bool single)
{
    // An empty list has no record to find it by: the newest empty one is meant.
    for (auto it = m_issued.rbegin(); it != m_issued.rend(); ++it)
        if (it->single == single && it->records->first() == first)
            return std::next(it).base();
    return m_issued.end();
}

void ChangeTracker::confirmList(const MailboxRecord *first)
{
    const auto list = findList(first, false);
    if (list == m_issued.end())
        return;
    // A list older than one already confirmed would take back changes the agent has counted.
    if (list->sequence > m_confirmedSequence) {
        m_confirmed = list->snapshot->users;
        m_confirmedSequence = list->sequence;
    }
    m_issued.erase(list);
}

void ChangeTracker::confirmRecord(const MailboxRecord *record)
{
    const auto single = findList(record, true);
    if (single == m_issued.end())
        return;
    // Greater or equal: a record read again from the list just confirmed still applies, but only
    // to its own user.
    if (single->sequence >= m_confirmedSequence) {
        const std::size_t user = single->records->userOf(record);
        m_confirmed[user] = single->snapshot->users[user];
    }
    m_issued.erase(single);
}

}  // namespace agentkv
