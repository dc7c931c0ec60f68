/*
 * Builds a chain of MailboxRecord structures, with their message groups and entries, from planned
 * records, and keeps them all in vectors the list owns. The constructor sorts each record's
 * entries by kind and counts groups and entries first. It then reserves exactly that room, so the
 * next and first pointers that build links between elements stay valid while it appends. holds and
 * userOf map a record pointer the agent hands back to its position and to its configured user.
 */
#include "agentkv/RecordList.h"

#include "agentkv/Text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace agentkv {

namespace {

// Either flag bit says "no longer counts"; bit 1 is the one we set.
constexpr std::uint32_t kGoneFlag = 2;

// Counts runs of equal kind in entries already sorted by kind; kinds T, T, F give 2, and each run
// becomes one MessageGroup.
std::size_t distinctKinds(const std::vector<PlannedEntry> &sortedEntries)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < sortedEntries.size(); ++i)
        if (i == 0 || sortedEntries[i].kind != sortedEntries[i - 1].kind)
            ++n;
    return n;
}

}  // namespace

RecordList::RecordList(std::vector<PlannedRecord> planned, const std::vector<UserIdentity> &users)
{
    std::size_t groups = 0;
    std::size_t entries = 0;
    for (PlannedRecord &record : planned) {
        // stable_sort brings each kind together and keeps the planned order of ids within a kind.
        std::stable_sort(record.entries.begin(), record.entries.end(),
            [](const PlannedEntry &a, const PlannedEntry &b) { return a.kind < b.kind; });
        groups += distinctKinds(record.entries);
        entries += record.entries.size();
    }
    // Sized once: the records point into these vectors.
    m_records.resize(planned.size());
    // With the exact totals reserved, emplace_back in build never reallocates, which would leave
    // the group and entry pointers dangling.
    m_groups.reserve(groups);
    m_entries.reserve(entries);
    m_users.reserve(planned.size());
    for (std::size_t i = 0; i < planned.size(); ++i) {
        // users is indexed without a check, so each planned user must be below users.size().
        build(planned[i], m_records[i], users[planned[i].user]);
        m_users.push_back(planned[i].user);
        if (i + 1 < planned.size())
            m_records[i].next = &m_records[i + 1];
    }
}

void RecordList::build(PlannedRecord &planned, MailboxRecord &record, const UserIdentity &user)
{
    std::memset(&record, 0, sizeof record);
    copyField(record.name, user.name);
    copyField(record.number, user.number);
    record.status = planned.status;

    // Counts come from the mailbox's current messages, not from the planned entries, so a listed
    // kind with no current messages gets a count of 0.
    std::array<std::uint32_t, 256> counts{};
    if (planned.state)
        for (const MessageRef &message : planned.state->messages)
            ++counts[static_cast<unsigned char>(message.kind)];

    MessageGroup *group = nullptr;
    MessageEntry *entry = nullptr;
    for (const PlannedEntry &item : planned.entries) {
        if (!group || group->kind != item.kind) {
            MessageGroup &next = m_groups.emplace_back();
            std::memset(&next, 0, sizeof next);
            next.kind = item.kind;
            // The count's low byte is what the agent keeps, so cutting to 16 bits loses nothing.
            next.count = static_cast<std::uint16_t>(counts[static_cast<unsigned char>(item.kind)]);
            if (group)
                group->next = &next;
            else
                record.groups = &next;
            group = &next;
            entry = nullptr;
        }
        MessageEntry &added = m_entries.emplace_back();
        std::memset(&added, 0, sizeof added);
        added.identifier = item.id;
        added.flags = item.gone ? kGoneFlag : 0;
        if (entry)
            entry->next = &added;
        else
            group->first = &added;
        entry = &added;
    }
}

bool RecordList::holds(const MailboxRecord *record) const
{
    // std::less orders any two pointers, so testing a pointer from outside the vector against its
    // range is well defined.
    const std::less<const MailboxRecord *> before;
    return !m_records.empty() && !before(record, m_records.data()) &&
           before(record, m_records.data() + m_records.size());
}

std::size_t RecordList::userOf(const MailboxRecord *record) const
{
    // Valid only for a record that holds accepts; the pointer difference is its index, which
    // matches m_users.
    return m_users[static_cast<std::size_t>(record - m_records.data())];
}

}  // namespace agentkv
