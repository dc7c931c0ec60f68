#pragma once

#include "agentkv/Config.h"
#include "agentkv/Mailbox.h"

#include <map>
#include <optional>
#include <string>

namespace agentkv {

// One user's IMAP folder, read-only (EXAMINE): a message counts while it is
// neither \Seen nor \Deleted. UIDs are mapped to our own identifiers; when
// the folder's UIDVALIDITY changes they mean nothing any more, so the
// mailbox is read again in full.
class ImapMailbox : public Mailbox {
public:
    ImapMailbox(const ServerConfig &server, const UserConfig &user, const Config &config);

    StatePtr scan(const ScanContext &context) override;

private:
    struct Known {
        std::uint32_t id = 0;
        char kind = 0;
    };

    const ServerConfig &m_server;
    std::string m_account;
    std::string m_password;
    std::string m_folder;
    std::map<std::uint32_t, Known> m_known;  // by UID
    std::optional<std::uint32_t> m_validity;
};

}  // namespace agentkv
