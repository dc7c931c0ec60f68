#pragma once

#include "agentkv/Snapshot.h"
#include "mail602/AgentKvAbi.h"

#include <string>
#include <vector>

namespace agentkv {

struct UserIdentity {
    std::string name;    // code page 1250
    std::string number;  // code page 1250
};

struct PlannedEntry {
    std::uint32_t id = 0;
    char kind = 'T';
    bool gone = false;
};

// One MailboxRecord to build: its user, status, the messages to list and the
// mailbox's current state, whose counts go into the groups.
struct PlannedRecord {
    std::size_t user = 0;
    std::int32_t status = 0;
    std::vector<PlannedEntry> entries;
    StatePtr state;
};

// The records of one read, chained as the agent walks them, in memory of
// their own that stays put until the list is dropped.
class RecordList {
public:
    RecordList(std::vector<PlannedRecord> planned, const std::vector<UserIdentity> &users);
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;

    MailboxRecord *first() { return m_records.empty() ? nullptr : m_records.data(); }
    bool holds(const MailboxRecord *record) const;
    std::size_t userOf(const MailboxRecord *record) const;

private:
    void build(PlannedRecord &planned, MailboxRecord &record, const UserIdentity &user);

    std::vector<MailboxRecord> m_records;
    std::vector<MessageGroup> m_groups;
    std::vector<MessageEntry> m_entries;
    std::vector<std::size_t> m_users;
};

}  // namespace agentkv
