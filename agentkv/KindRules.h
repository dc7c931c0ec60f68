#pragma once

#include "agentkv/Config.h"

#include <cstdint>
#include <string>
#include <vector>

using GMimeStream = struct _GMimeStream;

namespace agentkv {

// Decides a message's kind letter from the message itself: the content types
// of all its parts and its headers, by the configured rules in order.
class KindRules {
public:
    KindRules(std::vector<KindRule> rules, char textKind, std::uint64_t maxBytes);

    // A file that cannot be read, is too large or is no message at all is
    // a text message.
    char kindOfFile(const std::string &path) const;
    char kindOfText(const std::string &message) const;

private:
    struct Seen;
    char decide(const Seen &seen) const;
    char kindOfStream(GMimeStream *stream) const;  // takes the stream over

    std::vector<KindRule> m_rules;
    char m_textKind;
    std::uint64_t m_maxBytes;
};

}  // namespace agentkv
