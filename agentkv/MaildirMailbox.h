#pragma once

#include "agentkv/Mailbox.h"

#include <ctime>
#include <string>
#include <unordered_map>

namespace agentkv {

// One user's Maildir: a message counts while its seen (S) and trashed (T)
// flags are clear. Folders whose time stamps did not change are not read again.
class MaildirMailbox : public Mailbox {
public:
    explicit MaildirMailbox(std::string path);

    StatePtr scan(const ScanContext &context) override;

private:
    struct Known {
        std::uint32_t id = 0;
        char kind = 0;  // 0: not decided yet
        bool present = false;
        bool counts = false;
        std::string path;  // while the kind is not decided
    };

    bool unchanged(const timespec &newTime, const timespec &curTime) const;
    bool list(const std::string &folder, bool flagged, const ScanContext &context);

    std::string m_path;
    std::unordered_map<std::string, Known> m_known;  // by the name's unique part
    timespec m_newTime{};
    timespec m_curTime{};
    timespec m_scanTime{};
    bool m_scanned = false;
};

}  // namespace agentkv
