#pragma once

#include "agentkv/Config.h"
#include "agentkv/MessageOutline.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace agentkv {

class LibraryLog;

// Decides a message's kind letter from the message itself: the content types
// of all its parts and its headers, by the configured rules in order.
class KindRules {
public:
    KindRules(std::vector<KindRule> rules, char textKind, std::uint64_t maxBytes);

    // A file that cannot be read, is too large or is no message at all is a
    // text message; so is one beyond the reader's limits, with a line in the log.
    char kindOfFile(const std::string &path, LibraryLog &log) const;
    // For messages seen from afar: the part types and a test of each header rule.
    char decide(const PartTypes &parts, const std::function<bool(const KindRule &)> &headerMatches) const;

    const std::vector<KindRule> &rules() const { return m_rules; }
    char textKind() const { return m_textKind; }

private:
    std::vector<KindRule> m_rules;
    std::vector<std::string> m_headers;  // the header rules' names, lower case
    char m_textKind;
    std::uint64_t m_maxBytes;
};

}  // namespace agentkv
