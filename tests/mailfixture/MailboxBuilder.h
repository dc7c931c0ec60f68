#pragma once

#include "mail602/AgentKvAbi.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>

// Builds the records a mail library returns, linked as the library links
// them; the builder owns them.
class MailboxBuilder {
public:
    struct Message {
        std::uint32_t identifier;
        bool gone = false;
    };

    // A new user at the end of the list.
    MailboxRecord &user(const char *name, const char *number, std::int32_t status = 0)
    {
        MailboxRecord &record = m_records.emplace_back();
        std::memset(&record, 0, sizeof record);
        std::strncpy(record.name, name, sizeof record.name - 1);
        std::strncpy(record.number, number, sizeof record.number - 1);
        record.status = status;
        if (m_records.size() > 1)
            m_records[m_records.size() - 2].next = &record;
        m_lastGroup = nullptr;
        return record;
    }

    // A group of messages of the last user.
    MessageGroup &group(char kind, std::uint16_t count, std::initializer_list<Message> messages = {})
    {
        MessageGroup &group = m_groups.emplace_back();
        std::memset(&group, 0, sizeof group);
        group.kind = kind;
        group.count = count;
        (m_lastGroup ? m_lastGroup->next : m_records.back().groups) = &group;
        m_lastGroup = &group;
        m_lastEntry = nullptr;
        for (const Message &message : messages)
            entry(message.identifier, message.gone);
        return group;
    }

    // One more message in the last group.
    MessageEntry &entry(std::uint32_t identifier, bool gone = false)
    {
        MessageEntry &entry = m_entries.emplace_back();
        std::memset(&entry, 0, sizeof entry);
        entry.identifier = identifier;
        entry.flags = gone ? 2u : 0u;
        (m_lastEntry ? m_lastEntry->next : m_lastGroup->first) = &entry;
        m_lastEntry = &entry;
        return entry;
    }

    MailboxRecord *list() { return m_records.empty() ? nullptr : &m_records.front(); }
    MailboxRecord &record(std::size_t index) { return m_records[index]; }

private:
    std::deque<MailboxRecord> m_records;
    std::deque<MessageGroup> m_groups;
    std::deque<MessageEntry> m_entries;
    MessageGroup *m_lastGroup = nullptr;
    MessageEntry *m_lastEntry = nullptr;
};
