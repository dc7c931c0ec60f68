/*
 * Keeps each identifier's first kind in one hash and any repeat kinds in a second, so take()
 * returns kinds in the order they were appended, while m_size counts every entry, repeats
 * included.
 */
#include "mail602/CountedMessages.h"

void CountedMessages::append(char kind, std::uint32_t identifier)
{
    if (const auto first = m_first.constFind(identifier); first != m_first.cend())
        m_more[identifier].append(kind);
    else
        m_first.insert(identifier, kind);
    ++m_size;
}

void CountedMessages::appendOnce(char kind, std::uint32_t identifier)
{
    // One lookup: the slot is new when the table grew.
    const qsizetype before = m_first.size();
    // operator[] inserts a default char for a missing key, so a grown table means the identifier
    // was new.
    char &slot = m_first[identifier];
    if (m_first.size() != before) {
        slot = kind;
        ++m_size;
    }
}

std::optional<char> CountedMessages::take(std::uint32_t identifier)
{
    const auto first = m_first.find(identifier);
    if (first == m_first.end())
        return std::nullopt;
    const char kind = *first;
    if (const auto more = m_more.find(identifier); more != m_more.end()) {
        *first = more->front();
        more->remove(0, 1);
        if (more->isEmpty())
            m_more.erase(more);
    } else {
        m_first.erase(first);
    }
    --m_size;
    return kind;
}
