// A mail interface library for the benchmarks: a fixed population of users
// and messages, and at every changes-only read a fixed number of changes
// (half new messages, half removals of the oldest ones). Sizes come from
// AGENTKV_SYNTHETIC="users,messages,changes,lines" (default 2000,200000,1000,56);
// user k has the telephone number 101 + k modulo the number of lines.

#define AGENTKV_DECLARE_ENTRY_POINTS
#include "mail602/AgentKvAbi.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#define SYNTHETIC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kKinds[] = {'T', 'H', 'F'};

struct Sizes {
    int users = 2000;
    int messages = 200000;
    int changes = 1000;
    int lines = 56;
};

// Records of one read, owned here until the next read of the same kind.
struct Records {
    std::deque<MailboxRecord> mailboxes;
    std::deque<MessageGroup> groups;
    std::deque<MessageEntry> entries;

    void clear()
    {
        mailboxes.clear();
        groups.clear();
        entries.clear();
    }

    MailboxRecord &mailbox(int user, int lines)
    {
        MailboxRecord &record = mailboxes.emplace_back();
        std::memset(&record, 0, sizeof record);
        std::snprintf(record.name, sizeof record.name, "Uzivatel %d", user);
        std::snprintf(record.number, sizeof record.number, "%d", 101 + user % lines);
        if (mailboxes.size() > 1)
            mailboxes[mailboxes.size() - 2].next = &record;
        return record;
    }

    MessageGroup &group(MailboxRecord &record, MessageGroup *after, char kind, std::uint16_t count)
    {
        MessageGroup &group = groups.emplace_back();
        std::memset(&group, 0, sizeof group);
        group.kind = kind;
        group.count = count;
        (after ? after->next : record.groups) = &group;
        return group;
    }

    MessageEntry &entry(MessageGroup &group, MessageEntry *after, std::uint32_t identifier, bool gone)
    {
        MessageEntry &entry = entries.emplace_back();
        std::memset(&entry, 0, sizeof entry);
        entry.identifier = identifier;
        entry.flags = gone ? 2u : 0u;
        (after ? after->next : group.first) = &entry;
        return entry;
    }
};

struct Message {
    std::uint32_t identifier;
    char kind;
};

Sizes sizes;
std::vector<std::deque<Message>> mailboxes;  // per user, oldest first
std::uint32_t nextIdentifier = 1;
int nextChangedUser = 0;
Records full;
Records changes;
double lastReadMs = 0;

Sizes readSizes()
{
    Sizes s;
    if (const char *text = std::getenv("AGENTKV_SYNTHETIC"))
        std::sscanf(text, "%d,%d,%d,%d", &s.users, &s.messages, &s.changes, &s.lines);
    s.users = s.users > 0 ? s.users : 1;
    s.lines = s.lines > 0 ? s.lines : 1;
    return s;
}

void buildFullList()
{
    full.clear();
    for (int user = 0; user < sizes.users; ++user) {
        MailboxRecord &record = full.mailbox(user, sizes.lines);
        MessageGroup *lastGroup = nullptr;
        for (const char kind : kKinds) {
            std::uint16_t count = 0;
            for (const Message &m : mailboxes[user])
                count = static_cast<std::uint16_t>(count + (m.kind == kind));
            MessageGroup &group = full.group(record, lastGroup, kind, count);
            lastGroup = &group;
            MessageEntry *lastEntry = nullptr;
            for (const Message &m : mailboxes[user])
                if (m.kind == kind)
                    lastEntry = &full.entry(group, lastEntry, m.identifier, false);
        }
    }
}

// One change for each of the next users in turn: a new message, or the
// oldest one gone.
void buildChangeList()
{
    changes.clear();
    for (int k = 0; k < sizes.changes; ++k) {
        const int user = nextChangedUser;
        nextChangedUser = (nextChangedUser + 1) % sizes.users;
        MailboxRecord &record = changes.mailbox(user, sizes.lines);
        auto &box = mailboxes[user];
        if (k % 2 == 0 || box.empty()) {
            const Message m{nextIdentifier++, kKinds[k % 3]};
            box.push_back(m);
            changes.entry(changes.group(record, nullptr, m.kind, 0), nullptr, m.identifier, false);
        } else {
            const Message m = box.front();
            box.pop_front();
            changes.entry(changes.group(record, nullptr, m.kind, 0), nullptr, m.identifier, true);
        }
    }
}

}  // namespace

SYNTHETIC_EXPORT int32_t SetDebugLevel(uint32_t)
{
    return 0;
}

SYNTHETIC_EXPORT int32_t InicializaceKVKomunikace(const char *, const char *, const char *, const char *)
{
    sizes = readSizes();
    mailboxes.assign(static_cast<std::size_t>(sizes.users), {});
    for (int k = 0; k < sizes.messages; ++k)
        mailboxes[static_cast<std::size_t>(k % sizes.users)].push_back({nextIdentifier++, kKinds[k % 3]});
    return 0;
}

SYNTHETIC_EXPORT int32_t RychlyTestZmenVeSchrankach(void)
{
    return 1;
}

SYNTHETIC_EXPORT int32_t NactiZmenyVeSchrankach(MailboxRecord **list, ReadRequest *request)
{
    const auto started = std::chrono::steady_clock::now();
    if (request->mode == AGENTKV_READ_ALL) {
        buildFullList();
        *list = full.mailboxes.empty() ? nullptr : &full.mailboxes.front();
    } else {
        buildChangeList();
        *list = changes.mailboxes.empty() ? nullptr : &changes.mailboxes.front();
    }
    lastReadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return 0;
}

// Not an entry point of the interface: how long the last read spent building
// its list, so a benchmark can tell the library's share from the bridge's.
SYNTHETIC_EXPORT double syntheticLastReadMs(void)
{
    return lastReadMs;
}

SYNTHETIC_EXPORT int32_t NactiZmenyVeSchrance(MailboxRecord **, ReadRequest *, MailboxRecord *)
{
    return 0;
}

SYNTHETIC_EXPORT int32_t PotvrdPreneseniZmenVeSchrance(MailboxRecord **)
{
    return 0;
}

SYNTHETIC_EXPORT int32_t PotvrdPreneseniZmenVeSchrankach(MailboxRecord **)
{
    return 0;
}

SYNTHETIC_EXPORT int32_t PosliStavovouZpravu(const char *, uint8_t, const char *, const char *, uint8_t)
{
    return 0;
}

SYNTHETIC_EXPORT int32_t ZastavAkci(void)
{
    return 0;
}

SYNTHETIC_EXPORT int32_t DeInicializaceKVKomunikace(void)
{
    return 0;
}
