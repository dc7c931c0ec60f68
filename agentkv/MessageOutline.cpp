#include "agentkv/MessageOutline.h"

#include "agentkv/Text.h"

#include <gmime/gmime.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace agentkv {

namespace {

// Longer types are no types (RFC 6838 allows 127 characters), longer
// boundaries no boundaries (RFC 2046 allows 70): what is kept stays small.
constexpr std::size_t kMaxTypeName = 127;
constexpr std::size_t kMaxBoundary = 200;
// Of a body line only so much is needed to see whether it is a boundary.
constexpr std::size_t kBodyLineKept = 2 + kMaxBoundary + 2 + 64;
constexpr std::size_t kReadChunk = 64 * 1024;

bool space(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmedView(std::string_view text)
{
    while (!text.empty() && (space(text.front()) || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (space(text.back()) || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// "Name: value": the name when the line starts a header field.
std::optional<std::string_view> fieldName(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && space(name.back()))
        name.remove_suffix(1);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return std::nullopt;
    return name;
}

struct ContentType {
    std::string media = "text";
    std::string subtype = "plain";
    std::string boundary;
};

// "multipart/mixed; charset=x; boundary=\"b 1\"": the type and the boundary.
ContentType parseContentType(std::string_view value, bool parentIsDigest)
{
    ContentType type;
    if (parentIsDigest) {
        type.media = "message";
        type.subtype = "rfc822";
    }
    const std::size_t semicolon = std::min(value.find(';'), value.size());
    const std::string_view full = trimmedView(value.substr(0, semicolon));
    const std::size_t slash = full.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == full.size())
        return type;
    type.media = lowerAscii(trimmedView(full.substr(0, std::min(slash, kMaxTypeName))));
    type.subtype = lowerAscii(trimmedView(full.substr(slash + 1, std::min(full.size() - slash - 1, kMaxTypeName))));

    std::string_view rest = value.substr(semicolon);
    while (!rest.empty()) {
        while (!rest.empty() && (rest.front() == ';' || space(rest.front())))
            rest.remove_prefix(1);
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            break;
        const std::string name = lowerAscii(trimmedView(rest.substr(0, equals)));
        rest.remove_prefix(equals + 1);
        while (!rest.empty() && space(rest.front()))
            rest.remove_prefix(1);
        std::string parameter;
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            while (!rest.empty() && rest.front() != '"') {
                if (rest.front() == '\\' && rest.size() > 1)
                    rest.remove_prefix(1);
                parameter += rest.front();
                rest.remove_prefix(1);
            }
            if (!rest.empty())
                rest.remove_prefix(1);
        } else {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            parameter = trimmedView(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        if (name == "boundary" && type.boundary.empty())
            type.boundary = std::move(parameter);
    }
    if (type.boundary.size() > kMaxBoundary)
        type.boundary.clear();
    return type;
}

}  // namespace

OutlineReader::OutlineReader(std::vector<std::string> wantedHeaders, OutlineLimits limits)
    : m_wanted(std::move(wantedHeaders))
    , m_limits(limits)
{
}

void OutlineReader::breakLimit(std::string what)
{
    if (m_outline.overLimit.empty())
        m_outline.overLimit = std::move(what);
}

bool OutlineReader::feed(std::string_view bytes)
{
    while (!bytes.empty() && m_outline.overLimit.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // A header line may be long (and counts against its block); of a
        // body line only the start matters.
        const std::size_t room = m_inHeaders ? m_limits.maxHeaderBytes + 1 : kBodyLineKept;
        const std::size_t kept = std::min(piece.size(), room - std::min(room, m_pending.size()));
        m_pending.append(piece.substr(0, kept));
        if (m_inHeaders && m_headerBytes + m_pending.size() > m_limits.maxHeaderBytes)
            breakLimit("a header block larger than " + std::to_string(m_limits.maxHeaderBytes) + " bytes");
        if (end == std::string_view::npos || !m_outline.overLimit.empty())
            break;
        line(m_pending);
        m_pending.clear();
        if (complete())
            return false;
    }
    return m_outline.overLimit.empty() && !complete();
}

bool OutlineReader::complete() const
{
    return !m_inHeaders && m_frames.empty();
}

void OutlineReader::line(std::string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (m_inHeaders)
        headerLine(text);
    else
        bodyLine(text);
}

void OutlineReader::headerLine(std::string_view text)
{
    m_headerBytes += text.size() + 1;
    if (m_headerBytes > m_limits.maxHeaderBytes) {
        breakLimit("a header block larger than " + std::to_string(m_limits.maxHeaderBytes) + " bytes");
        return;
    }
    if (text.empty()) {
        endHeaders();
        return;
    }
    if (space(text.front())) {
        if (!m_field.empty())
            m_field.append(text);
        return;
    }
    if (!fieldName(text)) {
        // Not a header: the body began without the empty line.
        endHeaders();
        bodyLine(text);
        return;
    }
    endField();
    m_field.assign(text);
}

void OutlineReader::endField()
{
    if (m_field.empty())
        return;
    const std::string_view name = *fieldName(m_field);
    const std::string lower = lowerAscii(name);
    const std::string_view value = trimmedView(std::string_view(m_field).substr(m_field.find(':') + 1));
    if (lower == "content-type" && m_contentType.empty())
        m_contentType.assign(value);
    if (m_topLevel && std::find(m_wanted.begin(), m_wanted.end(), lower) != m_wanted.end())
        m_outline.headers.try_emplace(lower, value);
    m_field.clear();
}

void OutlineReader::endHeaders()
{
    endField();
    m_inHeaders = false;
    m_topLevel = false;
    if (m_outline.parts.size() >= m_limits.maxParts) {
        breakLimit("more than " + std::to_string(m_limits.maxParts) + " MIME parts");
        return;
    }
    ContentType type = parseContentType(m_contentType, m_parentIsDigest);
    m_outline.parts.emplace_back(type.media, type.subtype);
    if (type.media != "multipart" || type.boundary.empty())
        return;
    if (m_frames.size() >= m_limits.maxDepth) {
        breakLimit("MIME parts nested more than " + std::to_string(m_limits.maxDepth) + " deep");
        return;
    }
    m_frames.push_back({std::move(type.boundary), type.subtype == "digest"});
}

void OutlineReader::startPart(bool parentIsDigest)
{
    m_inHeaders = true;
    m_parentIsDigest = parentIsDigest;
    m_headerBytes = 0;
    m_field.clear();
    m_contentType.clear();
}

void OutlineReader::bodyLine(std::string_view text)
{
    if (text.size() < 2 || text[0] != '-' || text[1] != '-')
        return;
    // The innermost open multipart first: an outer boundary also ends the inner ones.
    for (std::size_t i = m_frames.size(); i-- > 0;) {
        const std::string &boundary = m_frames[i].boundary;
        if (text.compare(2, boundary.size(), boundary) != 0)
            continue;
        const std::string_view rest = text.substr(2 + boundary.size());
        if (rest.substr(0, 2) == "--") {
            m_frames.resize(i);
            return;
        }
        if (trimmedView(rest).empty()) {
            const bool digest = m_frames[i].digest;
            m_frames.resize(i + 1);
            startPart(digest);
            return;
        }
    }
}

MessageOutline OutlineReader::finish()
{
    if (m_outline.overLimit.empty() && !m_pending.empty())
        line(m_pending);
    m_pending.clear();
    if (m_outline.overLimit.empty() && m_inHeaders)
        endHeaders();
    return std::move(m_outline);
}

MessageOutline outlineOf(std::string_view message, std::vector<std::string> wantedHeaders, OutlineLimits limits)
{
    OutlineReader reader(std::move(wantedHeaders), limits);
    reader.feed(message);
    return reader.finish();
}

std::optional<MessageOutline> outlineOfFile(int fd, std::vector<std::string> wantedHeaders, OutlineLimits limits)
{
    OutlineReader reader(std::move(wantedHeaders), limits);
    std::array<char, kReadChunk> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0 || !reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            break;
    }
    return reader.finish();
}

std::string decodedHeader(const std::string &raw)
{
    char *decoded = g_mime_utils_header_decode_text(nullptr, raw.c_str());
    std::string text = decoded ? decoded : raw;
    g_free(decoded);
    return text;
}

}  // namespace agentkv
