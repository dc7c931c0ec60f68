#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace agentkv {

// One message that counts (neither seen nor trashed).
struct MessageRef {
    std::uint32_t id = 0;
    char kind = 'T';

    bool operator==(const MessageRef &) const = default;
};

// What one mailbox holds. Never changed once published; a mailbox whose
// content did not change keeps its state object, so comparing pointers
// finds the mailboxes that changed.
struct MailboxState {
    std::vector<MessageRef> messages;  // sorted by id
    // Grows when the library lost track of the mailbox and found it again:
    // the agent must then read the mailbox again in full.
    std::uint32_t trackEpoch = 0;
};
using StatePtr = std::shared_ptr<const MailboxState>;

// Every configured user's state, in configuration order.
struct Snapshot {
    std::vector<StatePtr> users;
};
using SnapshotPtr = std::shared_ptr<const Snapshot>;

// Identifiers unique across all mailboxes for the life of the library.
class IdSource {
public:
    std::uint32_t next() { return m_next++; }

private:
    std::atomic<std::uint32_t> m_next{1};
};

}  // namespace agentkv
