#pragma once

#include "agentkv/Snapshot.h"

#include <ctime>
#include <string>
#include <unordered_map>

namespace agentkv {

class KindRules;
class LibraryLog;

// Shared by the scans of one pass.
struct ScanContext {
    IdSource &ids;
    const KindRules &kinds;
    LibraryLog &log;
    const std::atomic<bool> &cancelled;
};

// One user's Maildir: a message counts while its seen (S) and trashed (T)
// flags are clear. A folder that cannot be read keeps the last state; when it
// can be read again the mailbox is marked for a full read.
class MaildirMailbox {
public:
    explicit MaildirMailbox(std::string path);

    // Returns the current state; a cancelled scan leaves the state as it was.
    StatePtr scan(const ScanContext &context);
    StatePtr state() const { return m_state; }

private:
    struct Known {
        std::uint32_t id = 0;
        char kind = 0;  // 0: not decided yet
        bool present = false;
        bool counts = false;
        std::string path;
    };

    bool unchanged(const timespec &newTime, const timespec &curTime) const;
    bool list(const std::string &folder, bool flagged, const ScanContext &context);
    void lose(const ScanContext &context, const std::string &why);

    std::string m_path;
    std::unordered_map<std::string, Known> m_known;  // by the name's unique part
    timespec m_newTime{};
    timespec m_curTime{};
    timespec m_scanTime{};
    bool m_scanned = false;
    bool m_lost = false;
    StatePtr m_state;
};

}  // namespace agentkv
