#pragma once

#include "agentkv/RecordList.h"
#include "agentkv/Snapshot.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace agentkv {

// What the agent has been told and has confirmed, and the lists it holds.
// A changes-only read reports the difference between a snapshot and the last
// confirmed state; until the agent confirms a list, the same changes (and any
// newer ones) are reported again. Used from the entry points only.
class ChangeTracker {
public:
    ChangeTracker(std::vector<UserIdentity> users, const Snapshot &initial);

    bool changesWaiting(const Snapshot &latest) const;
    MailboxRecord *read(SnapshotPtr snapshot, bool full);
    // The full state of a record's mailbox, from the same snapshot as the
    // list the record came from; null when the record is none of ours.
    MailboxRecord *readAgain(const MailboxRecord *record);
    void confirmList(const MailboxRecord *first);
    void confirmRecord(const MailboxRecord *record);

    // Lists kept for the agent at most; beyond it the oldest is dropped.
    static constexpr std::size_t MaxIssued = 16;

private:
    struct Issued {
        std::uint64_t sequence = 0;
        SnapshotPtr snapshot;
        std::unique_ptr<RecordList> records;
        bool single = false;
    };

    PlannedRecord fullRecord(const Snapshot &snapshot, std::size_t user) const;
    bool changedRecord(const Snapshot &snapshot, std::size_t user, PlannedRecord &planned) const;
    MailboxRecord *issue(Issued issued);
    std::deque<Issued>::iterator findList(const MailboxRecord *first, bool single);

    std::vector<UserIdentity> m_users;
    std::vector<StatePtr> m_confirmed;
    std::uint64_t m_sequence = 0;
    std::uint64_t m_confirmedSequence = 0;
    std::deque<Issued> m_issued;
};

}  // namespace agentkv
