#pragma once

#include "agentkv/Config.h"
#include "agentkv/KindRules.h"
#include "agentkv/Mailbox.h"
#include "agentkv/Snapshot.h"
#include "agentkv/Worker.h"

#include <memory>
#include <mutex>
#include <vector>

namespace agentkv {

class Health;
class LibraryLog;

// Scans every user's mailbox (Maildir or IMAP) on a thread of its own, again
// and again, and publishes the result as an immutable snapshot; readers never
// wait for a scan. How each pass went goes to the health record.
class MailboxWatcher {
public:
    MailboxWatcher(const Config &config, Health &health, LibraryLog &log);
    ~MailboxWatcher();
    MailboxWatcher(const MailboxWatcher &) = delete;
    MailboxWatcher &operator=(const MailboxWatcher &) = delete;

    SnapshotPtr latest() const;
    // Abandons the scan in flight; the next one starts at the usual time.
    void cancelCurrent();
    // Abandons the scan in flight and ends the thread without waiting for it.
    void requestStop() { m_worker.requestStop(); }
    // How many passes have completed; lets tests and benchmarks wait for one.
    std::uint64_t passes() const;

private:
    void pass();

    Health &m_health;
    LibraryLog &m_log;
    KindRules m_kinds;
    std::vector<std::unique_ptr<Mailbox>> m_mailboxes;
    IdSource m_ids;
    const int m_intervalMs;

    mutable std::mutex m_mutex;  // guards what the scans publish
    SnapshotPtr m_latest;
    std::uint64_t m_passes = 0;
    Worker m_worker;  // last: stops before the rest goes
};

}  // namespace agentkv
