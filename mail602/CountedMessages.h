#pragma once

#include <QByteArray>
#include <QHash>

#include <cstddef>
#include <cstdint>
#include <optional>

// The messages the bridge has counted, each with the kind letter it was
// counted under, so that its removal is subtracted from the same counter.
// Lookup is by identifier, first match first; an identifier appended twice
// is found twice. Indexed by identifier in an open hash table without an
// allocation per message: a full read remembers hundreds of thousands of
// them on the event loop.
class CountedMessages {
public:
    void append(char kind, std::uint32_t identifier);
    // Appends unless the identifier is counted already: a full read counts
    // what it sees again, and must not make one message count twice.
    void appendOnce(char kind, std::uint32_t identifier);
    // Removes the first entry of the identifier and gives its kind.
    std::optional<char> take(std::uint32_t identifier);
    bool contains(std::uint32_t identifier) const { return m_first.contains(identifier); }
    std::size_t size() const { return m_size; }
    void reserve(std::size_t count) { m_first.reserve(qsizetype(count)); }

private:
    // The kind an identifier was first counted under, and, rarely, the
    // kinds it was counted under again, in their order.
    QHash<std::uint32_t, char> m_first;
    QHash<std::uint32_t, QByteArray> m_more;
    std::size_t m_size = 0;
};
