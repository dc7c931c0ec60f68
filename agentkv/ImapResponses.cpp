/*
 * Parses the untagged lines of IMAP answers. lines splits the text on LF and drops a trailing CR,
 * numberAt reads a leading decimal number, and Reader turns a FETCH item list into a tree of Nodes
 * that collectTypes walks for part types. Every reader is bounded: nesting by kMaxDepth, nodes per
 * line by kMaxNodes, UIDs by the caller's maximum and parts by OutlineLimits' maxParts. A value
 * that exceeds a bound yields nothing for that item.
 */
#include "agentkv/ImapResponses.h"

#include "agentkv/Text.h"

#include <charconv>

namespace agentkv {

namespace {

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxNodes = 20000;

// Fails on text that does not begin with a digit and on a number beyond 32 bits, which from_chars
// reports as out of range; "882 84" gives 882.
std::optional<std::uint32_t> numberAt(std::string_view text)
{
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    return n;
}

// A last line with no LF is still returned; an empty input gives no lines.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        result.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return result;
}

// A parenthesised IMAP value: lists, quoted strings and atoms (NIL, numbers,
// a literal's {n} marker, whose bytes libcurl does not pass on).
struct Node {
    bool list = false;
    std::string text;
    std::vector<Node> items;
};

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    // Each call consumes one value from the front of m_text. The depth and the node count stop a
    // hostile answer from recursing or allocating without end, and an unclosed list or quote
    // yields nothing.
    std::optional<Node> value(int depth = 0)
    {
        skipSpaces();
        if (m_text.empty() || depth > kMaxDepth || ++m_nodes > kMaxNodes)
            return std::nullopt;
        Node node;
        if (m_text.front() == '(') {
            m_text.remove_prefix(1);
            node.list = true;
            for (skipSpaces(); !m_text.empty() && m_text.front() != ')'; skipSpaces()) {
                std::optional<Node> item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                node.items.push_back(std::move(*item));
            }
            if (m_text.empty())
                return std::nullopt;
            m_text.remove_prefix(1);
        } else if (m_text.front() == '"') {
            m_text.remove_prefix(1);
            while (!m_text.empty() && m_text.front() != '"') {
                // A backslash makes the byte after it literal, so an escaped quote does not end
                // the string.
                if (m_text.front() == '\\' && m_text.size() > 1)
                    m_text.remove_prefix(1);
                node.text += m_text.front();
                m_text.remove_prefix(1);
            }
            if (m_text.empty())
                return std::nullopt;
            m_text.remove_prefix(1);
        } else {
            // An atom runs to the next space or parenthesis; {12} and NIL are kept as plain text.
            std::size_t n = 0;
            while (n < m_text.size() && m_text[n] != ' ' && m_text[n] != '(' && m_text[n] != ')')
                ++n;
            node.text = std::string(m_text.substr(0, n));
            m_text.remove_prefix(n);
        }
        return node;
    }

private:
    void skipSpaces()
    {
        while (!m_text.empty() && m_text.front() == ' ')
            m_text.remove_prefix(1);
    }

    std::string_view m_text;
    std::size_t m_nodes = 0;
};

// A body is a list; a multipart one starts with its parts' lists, a single
// part with its type and subtype. False when it has more parts than a
// message read from a Maildir may have.
bool collectTypes(const Node &body, PartTypes &types, int depth)
{
    // A body that is not a list, is empty or is nested too deep adds no types, and it is not a
    // failure.
    if (!body.list || body.items.empty() || depth > kMaxDepth)
        return true;
    // Multipart: the leading list items are the parts, and the first atom after them, the subtype,
    // ends the loop.
    if (body.items[0].list) {
        for (const Node &part : body.items) {
            if (!part.list)
                break;
            if (!collectTypes(part, types, depth + 1))
                return false;
        }
        return true;
    }
    // A single part contributes its type and subtype in lower case, so TEXT PLAIN becomes text and
    // plain; the count is checked after each addition.
    if (body.items.size() >= 2 && !body.items[1].list)
        types.emplace_back(lowerAscii(body.items[0].text), lowerAscii(body.items[1].text));
    return types.size() <= OutlineLimits{}.maxParts;
}

}  // namespace

std::optional<std::uint32_t> uidValidityOf(std::string_view response)
{
    constexpr std::string_view key = "[UIDVALIDITY ";
    const std::size_t at = response.find(key);
    // Only the first UIDVALIDITY code in the answer counts.
    return at == std::string_view::npos ? std::nullopt : numberAt(response.substr(at + key.size()));
}

std::optional<std::vector<std::uint32_t>> searchResultOf(std::string_view response, std::size_t maxUids)
{
    std::optional<std::vector<std::uint32_t>> uids;
    for (std::string_view line : lines(response)) {
        // Several SEARCH lines are merged into one list. A SEARCH line with no numbers still
        // yields an empty list, which differs from nullopt, the result when there is no SEARCH
        // line.
        if (line.substr(0, 8) != "* SEARCH")
            continue;
        if (!uids)
            uids.emplace();
        line.remove_prefix(8);
        while (!line.empty() && uids->size() < maxUids) {
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            const std::optional<std::uint32_t> uid = numberAt(line);
            if (!uid)
                break;
            uids->push_back(*uid);
            // Steps past the number just read; at the last number find returns npos, and min
            // clamps that to the line's length.
            line.remove_prefix(std::min(line.size(), line.find(' ')));
        }
    }
    return uids;
}

std::map<std::uint32_t, PartTypes> bodyStructuresOf(std::string_view response)
{
    std::map<std::uint32_t, PartTypes> result;
    for (std::string_view line : lines(response)) {
        const std::size_t fetch = line.find(" FETCH ");
        if (line.substr(0, 2) != "* " || fetch == std::string_view::npos)
            continue;
        // The item list follows the " FETCH " marker, whose length is 7.
        Reader reader(line.substr(fetch + 7));
        const std::optional<Node> items = reader.value();
        if (!items || !items->list)
            continue;
        std::optional<std::uint32_t> uid;
        const Node *body = nullptr;
        // Items come as key and value pairs; keys are compared in lower case, and an odd item at
        // the end is ignored.
        for (std::size_t i = 0; i + 1 < items->items.size(); i += 2) {
            const std::string key = lowerAscii(items->items[i].text);
            if (key == "uid")
                uid = numberAt(items->items[i + 1].text);
            else if (key == "bodystructure")
                body = &items->items[i + 1];
        }
        if (!uid || !body)
            continue;
        PartTypes types;
        // A message with too many parts is left out, so the caller counts it as the text kind and
        // logs it.
        if (collectTypes(*body, types, 0))
            result[*uid] = std::move(types);
    }
    return result;
}

}  // namespace agentkv
