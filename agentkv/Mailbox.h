#pragma once

#include "agentkv/Snapshot.h"

#include <string>
#include <vector>

namespace agentkv {

class Cancellation;
class KindRules;
class LibraryLog;

// How one pass went: whether every mailbox was read, and why not.
struct ScanOutcome {
    bool everyMailboxRead = true;
    std::string firstError;

    void unread(const std::string &why)
    {
        if (everyMailboxRead)
            firstError = why;
        everyMailboxRead = false;
    }
};

// Shared by the scans of one pass.
struct ScanContext {
    IdSource &ids;
    const KindRules &kinds;
    LibraryLog &log;
    Cancellation &cancellation;
    // Set when a server did not answer at all: the pass's other mailboxes on
    // it are left as they are rather than each waiting for its time-out.
    bool &serverSilent;
    ScanOutcome &outcome;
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
    // The mailbox could not be read: logged when it is first lost, and in
    // the pass's outcome every time.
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
