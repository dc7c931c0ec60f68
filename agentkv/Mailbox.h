#pragma once

#include "agentkv/Snapshot.h"

#include <string>
#include <vector>

namespace agentkv {

class KindRules;
class LibraryLog;

// Shared by the scans of one pass.
struct ScanContext {
    IdSource &ids;
    const KindRules &kinds;
    LibraryLog &log;
    const std::atomic<bool> &cancelled;
    // Set when a server did not answer at all: the pass's other mailboxes on
    // it are left as they are rather than each waiting for its time-out.
    bool &serverSilent;
};

// One user's mailbox as the watcher scans it. A mailbox that cannot be read
// keeps its last state; when it can be read again (or its identifiers lost
// their meaning) the new state asks the agent for a full read.
class Mailbox {
public:
    virtual ~Mailbox() = default;
    // Returns the current state; a failed or cancelled scan leaves it as it was.
    virtual StatePtr scan(const ScanContext &context) = 0;
    StatePtr state() const { return m_state; }

protected:
    explicit Mailbox(std::string label);
    void lose(const ScanContext &context, const std::string &why);
    bool lost() const { return m_lost; }
    // Sorts the messages and publishes them, keeping the old state object
    // when nothing changed.
    StatePtr publish(std::vector<MessageRef> messages, bool readInFull, const ScanContext &context);

    const std::string m_label;

private:
    bool m_lost = false;
    StatePtr m_state;
};

}  // namespace agentkv
