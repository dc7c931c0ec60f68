#pragma once

#define AGENTKV_DECLARE_ENTRY_POINTS
#include "mail602/AgentKvAbi.h"

#include "agentkv/EntryPoints.h"

#include "Files.h"

#include <algorithm>
#include <vector>

// A temporary folder with a working directory and a configuration file for
// the library, and the library started on them (stopped when it goes).
class LibraryRun {
public:
    LibraryRun()
    {
        char pattern[] = "/tmp/agentkv-test.XXXXXX";
        m_root = mkdtemp(pattern);
        fs::create_directories(work());
    }
    ~LibraryRun()
    {
        DeInicializaceKVKomunikace();
        fs::remove_all(m_root);
    }
    LibraryRun(const LibraryRun &) = delete;
    LibraryRun &operator=(const LibraryRun &) = delete;

    fs::path root() const { return m_root; }
    fs::path work() const { return m_root / "work"; }
    fs::path config() const { return m_root / "agentkv.conf"; }
    fs::path spoolQueue() const { return work() / "agentkv-spool" / "new"; }
    fs::path deadLetters() const { return work() / "undeliverable" / "new"; }
    std::string log() const { return fileText(work() / "agentkv.log"); }

    std::int32_t start(const std::string &configText, const char *user = "", const char *password = "")
    {
        writeFile(config(), configText);
        return InicializaceKVKomunikace(config().c_str(), user, work().c_str(), password);
    }

    // Waits until a scan pass that began after this call has finished.
    static bool scanned()
    {
        const std::uint64_t before = agentkv::scanPasses();
        return eventually([&] { return agentkv::scanPasses() >= before + 2; });
    }

private:
    fs::path m_root;
};

// The library's health record, as the agent asks for it.
inline AgentKvHealth health()
{
    AgentKvHealth record{};
    record.structSize = sizeof record;
    StavKnihovny(&record);
    return record;
}

inline std::vector<fs::path> filesIn(const fs::path &folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto &entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// What one read returned, copied out of the library's records.
struct SeenEntry {
    std::uint32_t id;
    std::uint32_t flags;
};
struct SeenGroup {
    char kind;
    unsigned count;
    std::vector<SeenEntry> entries;
};
struct SeenRecord {
    std::string name;
    std::string number;
    std::int32_t status;
    std::vector<SeenGroup> groups;
    MailboxRecord *record;

    const SeenGroup *group(char kind) const
    {
        for (const SeenGroup &g : groups)
            if (g.kind == kind)
                return &g;
        return nullptr;
    }
    // New messages minus gone ones, per kind: what the agent would add.
    int net(char kind) const
    {
        int n = 0;
        if (const SeenGroup *g = group(kind))
            for (const SeenEntry &e : g->entries)
                n += (e.flags & AGENTKV_FLAGS_GONE) ? -1 : 1;
        return n;
    }
};

inline std::vector<SeenRecord> walk(MailboxRecord *list)
{
    std::vector<SeenRecord> records;
    for (MailboxRecord *r = list; r; r = r->next) {
        SeenRecord seen{r->name, r->number, r->status, {}, r};
        for (MessageGroup *g = r->groups; g; g = g->next) {
            SeenGroup group{g->kind, g->count, {}};
            for (MessageEntry *e = g->first; e; e = e->next)
                group.entries.push_back({e->identifier, e->flags});
            seen.groups.push_back(group);
        }
        records.push_back(seen);
    }
    return records;
}

// One read of the given mode; confirms it unless asked not to.
inline std::vector<SeenRecord> readMailboxes(int mode, bool confirm = true, std::int32_t *result = nullptr)
{
    ReadRequest request{};
    request.mode = mode;
    MailboxRecord *list = nullptr;
    const std::int32_t r = NactiZmenyVeSchrankach(&list, &request);
    if (result)
        *result = r;
    std::vector<SeenRecord> records = walk(list);
    if (confirm)
        PotvrdPreneseniZmenVeSchrankach(&list);
    return records;
}

// A changes-only read whose one record asks for a full read, that record
// read again as the agent does, and both transfers confirmed.
struct Resync {
    std::vector<SeenRecord> changes;
    std::vector<SeenRecord> again;
};

inline Resync changesWithFullReread()
{
    Resync resync;
    ReadRequest request{};
    request.mode = AGENTKV_READ_CHANGES;
    MailboxRecord *list = nullptr;
    if (NactiZmenyVeSchrankach(&list, &request) != 0)
        return resync;
    resync.changes = walk(list);
    request.mode = AGENTKV_READ_ALL;
    MailboxRecord *full = list;
    if (list && NactiZmenyVeSchrance(&full, &request, list) == 0) {
        resync.again = walk(full);
        PotvrdPreneseniZmenVeSchrance(&full);
    }
    PotvrdPreneseniZmenVeSchrankach(&list);
    return resync;
}
