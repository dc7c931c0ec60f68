#pragma once

#include "agentkv/Config.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using GMimeStream = struct _GMimeStream;

namespace agentkv {

// The content types of a message's parts: media type and subtype, lower case.
using PartTypes = std::vector<std::pair<std::string, std::string>>;

// Decides a message's kind letter from the message itself: the content types
// of all its parts and its headers, by the configured rules in order.
class KindRules {
public:
    KindRules(std::vector<KindRule> rules, char textKind, std::uint64_t maxBytes);

    // A file that cannot be read, is too large or is no message at all is
    // a text message.
    char kindOfFile(const std::string &path) const;
    // For messages seen from afar: the part types and a test of each header rule.
    char decide(const PartTypes &parts, const std::function<bool(const KindRule &)> &headerMatches) const;

    const std::vector<KindRule> &rules() const { return m_rules; }

private:
    char kindOfStream(GMimeStream *stream) const;  // takes the stream over

    std::vector<KindRule> m_rules;
    char m_textKind;
    std::uint64_t m_maxBytes;
};

}  // namespace agentkv
