/*
 * Maps a message to a kind letter by walking the rules in order and taking the first one that
 * matches. Header rules use a test the caller supplies; type rules compare each part's media type
 * and subtype, with * as a wildcard. kindOfFile builds the parts and headers of a local file
 * through outlineOfFile, and a file it cannot read that way counts as the text kind.
 */
#include "agentkv/KindRules.h"

#include "agentkv/LibraryLog.h"
#include "agentkv/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace agentkv {

namespace {

bool matches(const std::string &pattern, const std::string &value)
{
    return pattern == "*" || pattern == value;
}

}  // namespace

KindRules::KindRules(std::vector<KindRule> rules, char textKind, std::uint64_t maxBytes)
    : m_rules(std::move(rules))
    , m_textKind(textKind)
    , m_maxBytes(maxBytes)
{
    // Only the header rules' names are passed to outlineOfFile, lower-cased, so it keeps just
    // those headers.
    for (const KindRule &rule : m_rules)
        if (rule.byHeader)
            m_headers.push_back(lowerAscii(rule.header));
}

char KindRules::decide(const PartTypes &parts, const std::function<bool(const KindRule &)> &headerMatches) const
{
    for (const KindRule &rule : m_rules) {
        if (rule.byHeader) {
            if (headerMatches(rule))
                return rule.kind;
            continue;
        }
        for (const auto &[media, subtype] : parts)
            if (matches(rule.media, media) && matches(rule.subtype, subtype))
                return rule.kind;
    }
    return m_textKind;
}

char KindRules::kindOfFile(const std::string &path, LibraryLog &log) const
{
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps open from waiting on a FIFO; fstat
    // then rejects anything but a regular file no larger than maxBytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return m_textKind;
    struct stat info {};
    std::optional<MessageOutline> outline;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= m_maxBytes)
        outline = outlineOfFile(fd, m_headers);
    ::close(fd);
    if (!outline)
        return m_textKind;
    if (!outline->overLimit.empty()) {
        log.error("message " + path + " has " + outline->overLimit + "; it counts as kind " + m_textKind);
        return m_textKind;
    }
    return decide(outline->parts, [&](const KindRule &rule) {
        const auto header = outline->headers.find(lowerAscii(rule.header));
        if (header == outline->headers.end())
            return false;
        // A header rule with an empty value matches whenever the header is present; otherwise the
        // decoded, trimmed value is compared without regard to case.
        return rule.headerValue.empty() ||
               lowerAscii(trimmed(decodedHeader(header->second))) == lowerAscii(rule.headerValue);
    });
}

}  // namespace agentkv
