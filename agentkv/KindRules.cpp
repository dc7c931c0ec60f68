#include "agentkv/KindRules.h"

#include "agentkv/Text.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace agentkv {

namespace {

constexpr std::size_t kMaxParts = 1000;

void collectPart(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *parts = static_cast<PartTypes *>(data);
    GMimeContentType *type = part ? g_mime_object_get_content_type(part) : nullptr;
    if (!type || parts->size() >= kMaxParts)
        return;
    const char *media = g_mime_content_type_get_media_type(type);
    const char *subtype = g_mime_content_type_get_media_subtype(type);
    parts->emplace_back(lowerAscii(media ? media : ""), lowerAscii(subtype ? subtype : ""));
}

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

char KindRules::kindOfStream(GMimeStream *stream) const
{
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message)
        return m_textKind;
    PartTypes parts;
    g_mime_message_foreach(message, collectPart, &parts);
    const char kind = decide(parts, [message](const KindRule &rule) {
        const char *value = g_mime_object_get_header(GMIME_OBJECT(message), rule.header.c_str());
        return value && (rule.headerValue.empty() || lowerAscii(trimmed(value)) == lowerAscii(rule.headerValue));
    });
    g_object_unref(message);
    return kind;
}

char KindRules::kindOfFile(const std::string &path) const
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return m_textKind;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > m_maxBytes) {
        ::close(fd);
        return m_textKind;
    }
    return kindOfStream(g_mime_stream_fs_new(fd));  // the stream owns fd
}

}  // namespace agentkv
