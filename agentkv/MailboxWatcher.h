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

class LibraryLog;

// Scans every user's mailbox (Maildir or IMAP) on a thread of its own, again and again, and
// publishes the result as an immutable snapshot; readers never wait for a scan.
class MailboxWatcher {
public:
    MailboxWatcher(const Config &config, LibraryLog &log);
    ~MailboxWatcher();
    MailboxWatcher(const MailboxWatcher &) = delete;
    MailboxWatcher &operator=(const MailboxWatcher &) = delete;

    SnapshotPtr latest() const;
    // Abandons the scan in flight; the next one starts at the usual time.
    void cancelCurrent();
    // How many passes have completed; lets tests and benchmarks wait for one.
    std::uint64_t passes() const;

private:
    void pass();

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
