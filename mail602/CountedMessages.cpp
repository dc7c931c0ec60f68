#include "mail602/CountedMessages.h"

void CountedMessages::append(char kind, std::uint32_t identifier)
{
    m_kinds[identifier].push_back(kind);
    ++m_size;
}

void CountedMessages::appendOnce(char kind, std::uint32_t identifier)
{
    if (m_kinds.try_emplace(identifier, 1, kind).second)
        ++m_size;
}

std::optional<char> CountedMessages::take(std::uint32_t identifier)
{
    const auto found = m_kinds.find(identifier);
    if (found == m_kinds.end())
        return std::nullopt;
    const char kind = found->second.front();
    if (found->second.size() == 1)
        m_kinds.erase(found);
    else
        found->second.erase(0, 1);
    --m_size;
    return kind;
}
