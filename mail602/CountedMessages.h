#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// The messages the bridge has counted, each with the kind letter it was
// counted under, so that its removal is subtracted from the same counter.
// Lookup is by identifier, first match first; an identifier appended twice
// is found twice. Indexed by identifier: a mailbox cycle looks up thousands
// of identifiers among hundreds of thousands on the event loop.
class CountedMessages {
public:
    void append(char kind, std::uint32_t identifier);
    // Appends unless the identifier is counted already: a full read counts
    // what it sees again, and must not make one message count twice.
    void appendOnce(char kind, std::uint32_t identifier);
    // Removes the first entry of the identifier and gives its kind.
    std::optional<char> take(std::uint32_t identifier);
    bool contains(std::uint32_t identifier) const { return m_kinds.count(identifier) != 0; }
    std::size_t size() const { return m_size; }
    void reserve(std::size_t count) { m_kinds.reserve(count); }

private:
    // The kinds of one identifier in the order they were appended; almost
    // always one letter, held without an allocation of its own.
    std::unordered_map<std::uint32_t, std::string> m_kinds;
    std::size_t m_size = 0;
};
