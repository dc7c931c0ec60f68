#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace agentkv {

class Health;

// Messages that can never be delivered as the configuration stands (no
// delivery for their address type, no mail address where one is needed, a
// recipient the delivery does not allow, a server that refuses them for
// good), kept in the Maildir "undeliverable" beside the spool with the reason
// in the header X-Agentkv-Undeliverable. An operator reads them there and
// resends one by moving it into the spool's new/ folder.
class DeadLetters {
public:
    DeadLetters(std::string path, Health &health);

    bool open(std::string &error);
    // Stores the message durably under the name, with the reason on top; a
    // message stored again under the same name replaces the first.
    bool store(const std::string &name, std::string_view message, const std::string &reason, std::string &error);
    // Counts them again: an operator may have taken some away.
    void recount();

    const std::string &path() const { return m_path; }

    static constexpr const char *ReasonHeader = "X-Agentkv-Undeliverable";
    // The message as it was before it was kept here: a dead letter put back
    // into the spool goes out, or is kept again, without its old reason.
    static std::string_view withoutReason(std::string_view message);

private:
    std::string m_path;
    Health &m_health;
    std::mutex m_mutex;
    std::int32_t m_count = 0;
};

}  // namespace agentkv
