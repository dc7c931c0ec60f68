#include "agentkv/KindRules.h"

#include "agentkv/Text.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace agentkv {

namespace {

constexpr int kMaxParts = 1000;

struct PartTypes {
    std::vector<std::pair<std::string, std::string>> types;  // media, subtype; lower case
};

void collectPart(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *seen = static_cast<PartTypes *>(data);
    GMimeContentType *type = part ? g_mime_object_get_content_type(part) : nullptr;
    if (!type || seen->types.size() >= kMaxParts)
        return;
    const char *media = g_mime_content_type_get_media_type(type);
    const char *subtype = g_mime_content_type_get_media_subtype(type);
    seen->types.emplace_back(lowerAscii(media ? media : ""), lowerAscii(subtype ? subtype : ""));
}

bool matches(const std::string &pattern, const std::string &value)
{
    return pattern == "*" || pattern == value;
}

}  // namespace

struct KindRules::Seen {
    GMimeMessage *message = nullptr;
    PartTypes parts;
};

KindRules::KindRules(std::vector<KindRule> rules, char textKind, std::uint64_t maxBytes)
    : m_rules(std::move(rules))
    , m_textKind(textKind)
    , m_maxBytes(maxBytes)
{
}

char KindRules::decide(const Seen &seen) const
{
    for (const KindRule &rule : m_rules) {
        if (rule.byHeader) {
            const char *value = g_mime_object_get_header(GMIME_OBJECT(seen.message), rule.header.c_str());
            if (value && (rule.headerValue.empty() || lowerAscii(trimmed(value)) == lowerAscii(rule.headerValue)))
                return rule.kind;
            continue;
        }
        for (const auto &[media, subtype] : seen.parts.types)
            if (matches(rule.media, media) && matches(rule.subtype, subtype))
                return rule.kind;
    }
    return m_textKind;
}

char KindRules::kindOfStream(GMimeStream *stream) const
{
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    Seen seen;
    seen.message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!seen.message)
        return m_textKind;
    g_mime_message_foreach(seen.message, collectPart, &seen.parts);
    const char kind = decide(seen);
    g_object_unref(seen.message);
    return kind;
}

char KindRules::kindOfFile(const std::string &path) const
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return m_textKind;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > m_maxBytes) {
        ::close(fd);
        return m_textKind;
    }
    return kindOfStream(g_mime_stream_fs_new(fd));  // the stream owns fd
}

char KindRules::kindOfText(const std::string &message) const
{
    if (message.size() > m_maxBytes)
        return m_textKind;
    return kindOfStream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
}

}  // namespace agentkv
