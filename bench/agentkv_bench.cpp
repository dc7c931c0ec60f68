// Our mail library libagentkv.so under a large Maildir tree and with an IMAP
// server that never answers: how long its entry points take. Loads the
// library as the agent does and prints one markdown table.
//
//   agentkv_bench LIBRARY [USERS MESSAGES CHANGES]   (default 2000 200000 1000)

#include "bench/AgentKvLibrary.h"
#include "bench/BenchCommon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The longest of many timed calls, and the last one.
struct Timing {
    // Longest duration seen over all calls through this object, in milliseconds.
    double maxMs = 0;
    double lastMs = 0;
    long calls = 0;

    // Times one call and passes its result through, so a timed call can sit inside a condition;
    // with two Timings nested, the same call is charged to both.
    template <typename F>
    auto operator()(F &&call)
    {
        const int64_t start = bench::monotonicNs();
        auto result = call();
        lastMs = static_cast<double>(bench::monotonicNs() - start) / 1e6;
        maxMs = std::max(maxMs, lastMs);
        ++calls;
        return result;
    }
};

const char *const kMessages[] = {
    "From: a@example.cz\nSubject: Text\nContent-Type: text/plain\n\nDobry den.\n",
    "From: a@example.cz\nSubject: Hlas\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
    "Content-Type: text/plain\n\nVzkaz.\n--b\nContent-Type: audio/wav\nContent-Transfer-Encoding: "
    "base64\n\nAAAA\n--b--\n",
    "From: fax@example.cz\nSubject: Fax\nMIME-Version: 1.0\nContent-Type: image/tiff\n"
    "Content-Transfer-Encoding: base64\n\nSUkqAA==\n",
};

void writeMessage(const fs::path &path, int k)
{
    // Message k gets the audio attachment when k % 10 is 1, the TIFF image when it is 2, and plain
    // text otherwise: k = 21 gives the audio one, so each attachment kind is a tenth of the tree.
    std::ofstream(path) << kMessages[k % 10 == 1 ? 1 : k % 10 == 2 ? 2 : 0];
}

// Built with snprintf: g++ 12 warns falsely on literal + std::string at -O3.
std::string userName(int u)
{
    char name[32];
    std::snprintf(name, sizeof name, "u%d", u);
    return name;
}

// One [user] section per user, numbered from 100, whose key (maildir or account) is set to u<N>,
// the same name userName gives.
std::string usersConfig(int users, const char *key)
{
    std::string text;
    char section[160];
    for (int u = 0; u < users; ++u) {
        std::snprintf(
            section, sizeof section, "[user]\nname = Uzivatel %d\nnumber = %d\n%s = u%d\n", u, 100 + u, key, u);
        text += section;
    }
    return text;
}

struct ReadResult {
    int32_t result;
    MailboxRecord *list;
};

// Only the mode is set in the request; the returned list is later passed back by address to
// PotvrdPreneseniZmenVeSchrankach.
ReadResult read(bench::AgentKvLibrary &lib, int mode)
{
    ReadRequest request{};
    request.mode = mode;
    MailboxRecord *list = nullptr;
    const int32_t result = lib.NactiZmenyVeSchrankach(&list, &request);
    return {result, list};
}

// Counts every message entry across all mailboxes and groups; a null list counts 0.
long entriesOf(MailboxRecord *list)
{
    long n = 0;
    for (MailboxRecord *r = list; r; r = r->next)
        for (MessageGroup *g = r->groups; g; g = g->next)
            for (MessageEntry *e = g->first; e; e = e->next)
                ++n;
    return n;
}

void row(const char *what, const std::string &value)
{
    std::printf("| %s | %s |\n", what, value.c_str());
}

std::string ms(double value)
{
    char text[32];
    // Three decimals below one millisecond, one above: 0.0456 gives "0.046 ms", 12.34 gives "12.3
    // ms".
    std::snprintf(text, sizeof text, value < 1 ? "%.3f ms" : "%.1f ms", value);
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: agentkv_bench LIBRARY [USERS MESSAGES CHANGES]\n");
        return 2;
    }
    // atoi gives 0 for a text that is not a number, which the range check below rejects.
    const int users = argc == 5 ? std::atoi(argv[2]) : 2000;
    const int messages = argc == 5 ? std::atoi(argv[3]) : 200000;
    const int changes = argc == 5 ? std::atoi(argv[4]) : 1000;
    // Each user must own at least one message for the change loop to rename, and at least two
    // changes give one new and one read message.
    if (users < 1 || messages < users || changes < 2 || changes > messages) {
        std::fprintf(stderr, "agentkv_bench: sizes out of range\n");
        return 2;
    }
    bench::AgentKvLibrary lib = bench::loadAgentKv(argv[1], "agentkv_bench");

    char pattern[] = "/tmp/agentkv-bench.XXXXXX";
    const fs::path root = mkdtemp(pattern);
    std::fprintf(stderr, "agentkv_bench: writing %d messages for %d users in %s\n", messages, users, root.c_str());
    std::vector<std::vector<std::string>> names(static_cast<std::size_t>(users));
    for (int u = 0; u < users; ++u)
        for (const char *folder : {"tmp", "new", "cur"})
            fs::create_directories(root / "mail" / userName(u) / folder);
    for (int k = 0; k < messages; ++k) {
        // Messages are dealt round-robin: with 2000 users, message 2001 goes to u1. Each user's
        // names are kept in writing order for the change step.
        const int u = k % users;
        char name[64];
        std::snprintf(name, sizeof name, "%d.M%d.bench", 1700000000 + k, k);
        writeMessage(root / "mail" / userName(u) / "new" / name, k);
        names[static_cast<std::size_t>(u)].push_back(name);
    }
    const fs::path config = root / "agentkv.conf";
    // The Maildir configuration: the library scans mail/ every 200 ms and delivers outgoing mail
    // into the outbox directory.
    std::ofstream(config) << "[mailboxes]\nroot = " << (root / "mail").string() << "\nscan_interval_ms = 200\n"
                          << usersConfig(users, "maildir")
                          << "[delivery *]\nmethod = maildir\nmaildir = " << (root / "outbox").string() << "\n";

    lib.SetDebugLevel(0);
    Timing init, quick, full, changed, confirm, send, stop, deinit;
    if (init([&] { return lib.InicializaceKVKomunikace(config.c_str(), "", root.c_str(), ""); }) != 0) {
        std::fprintf(stderr, "agentkv_bench: the library did not start; see %s/agentkv.log\n", root.c_str());
        return 1;
    }
    // While the first scan runs, the agent's calls go on: time them.
    const int64_t scanStart = bench::monotonicNs();
    Timing duringScan;
    // The quick test returns 0 until the first scan has something to report. Each round also reads
    // and confirms, and every call is charged to duringScan, the quick test also to quick.
    while (duringScan([&] { return quick([&] { return lib.RychlyTestZmenVeSchrankach(); }); }) == 0) {
        ReadResult r = duringScan([&] { return read(lib, AGENTKV_READ_ALL); });
        duringScan([&] { return lib.PotvrdPreneseniZmenVeSchrankach(&r.list); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double firstScanS = static_cast<double>(bench::monotonicNs() - scanStart) / 1e9;
    std::fprintf(stderr, "agentkv_bench: first scan done; changing %d messages\n", changes);

    ReadResult all = full([&] { return read(lib, AGENTKV_READ_ALL); });
    const long listed = entriesOf(all.list);
    confirm([&] { return lib.PotvrdPreneseniZmenVeSchrankach(&all.list); });

    // Half the changes are new messages, half are messages read by a client.
    for (int c = 0; c < changes / 2; ++c) {
        const fs::path user = root / "mail" / userName(c % users);
        char fresh[64];
        std::snprintf(fresh, sizeof fresh, "1800000000.M%d.bench", c);
        writeMessage(user / "new" / fresh, 0);
        std::vector<std::string> &mine = names[static_cast<std::size_t>(c % users)];
        // A user's messages are taken from the newest backwards: the last name while c is below
        // users, the one before it once c reaches users.
        const std::string name = mine[mine.size() - 1 - static_cast<std::size_t>(c / users)];
        // Moving a message to cur with the :2,S suffix is how a Maildir client marks it seen.
        fs::rename(user / "new" / name, user / "cur" / fs::path(name).concat(":2,S"));
    }
    const int64_t changeStart = bench::monotonicNs();
    // Polls every millisecond until the quick test reports the changes; rescanMs is the time from
    // the last change to that report.
    while (quick([&] { return lib.RychlyTestZmenVeSchrankach(); }) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double rescanMs = static_cast<double>(bench::monotonicNs() - changeStart) / 1e6;
    ReadResult delta = changed([&] { return read(lib, AGENTKV_READ_CHANGES); });
    const long reported = entriesOf(delta.list);
    confirm([&] { return lib.PotvrdPreneseniZmenVeSchrankach(&delta.list); });
    for (int i = 0; i < 100; ++i)
        quick([&] { return lib.RychlyTestZmenVeSchrankach(); });
    for (int i = 0; i < 20; ++i)
        send([&] { return lib.PosliStavovouZpravu("dispecink@example.cz", 'I', "Porucha", "Linka 21", 0x31); });
    stop([&] { return lib.ZastavAkci(); });
    deinit([&] { return lib.DeInicializaceKVKomunikace(); });

    // IMAP: the same users on a server that takes connections and never answers.
    int port = 0;
    // The socket listens but never accepts, so the library's connections wait in the 4096-deep
    // backlog and get no greeting.
    const int silent = bench::listenOnLoopback(4096, port);
    // Overwrites the same config file with the IMAP backend, pointed at the silent port with a
    // 2000 ms timeout.
    std::ofstream(config) << "[mailboxes]\nbackend = imap\nurl = imap://127.0.0.1:" << port
                          << "\ntimeout_ms = 2000\nscan_interval_ms = 200\n"
                          << usersConfig(users, "account");
    Timing imapInit, imapCalls, imapDeinit;
    imapInit([&] { return lib.InicializaceKVKomunikace(config.c_str(), "agent", root.c_str(), "x"); });
    const int64_t imapStart = bench::monotonicNs();
    // Three seconds of polling, reading and confirming against the silent server; imapCalls.maxMs
    // shows whether any entry point waits on the network.
    while (bench::monotonicNs() - imapStart < 3'000'000'000) {
        imapCalls([&] { return lib.RychlyTestZmenVeSchrankach(); });
        ReadResult r = imapCalls([&] { return read(lib, AGENTKV_READ_ALL); });
        imapCalls([&] { return lib.PotvrdPreneseniZmenVeSchrankach(&r.list); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    imapCalls([&] { return lib.ZastavAkci(); });
    // Deinitialised while scans may still be stuck on the server, which the table's last row
    // reports.
    imapDeinit([&] { return lib.DeInicializaceKVKomunikace(); });
    close(silent);
    fs::remove_all(root);

    // The table goes to standard output and the progress lines to standard error, so redirecting
    // stdout captures only the table.
    std::printf("| agentkv, %d users, %d messages in Maildir | |\n|---|---|\n", users, messages);
    row("first scan on the library's thread (not an entry point)", ms(firstScanS * 1000));
    row("full read, answered from the snapshot", ms(full.maxMs) + " (" + std::to_string(listed) + " messages)");
    row("confirmation of the full read", ms(confirm.maxMs));
    row("rescan after the changes (library's thread)", ms(rescanMs));
    row("changes-only read", ms(changed.maxMs) + " (" + std::to_string(reported) + " changes)");
    row("quick test, longest", ms(quick.maxMs) + " (" + std::to_string(quick.calls) + " calls)");
    row("longest call while the first scan ran",
        ms(duringScan.maxMs) + " (" + std::to_string(duringScan.calls) + " calls)");
    row("InicializaceKVKomunikace (Maildir / IMAP)", ms(init.maxMs) + " / " + ms(imapInit.maxMs));
    row("PosliStavovouZpravu (spool write and fsync), longest of 20", ms(send.maxMs));
    row("ZastavAkci / DeInicializaceKVKomunikace", ms(stop.maxMs) + " / " + ms(deinit.maxMs));
    row("longest call, IMAP server silent", ms(imapCalls.maxMs) + " (" + std::to_string(imapCalls.calls) + " calls)");
    row("DeInicializaceKVKomunikace, IMAP scan in flight", ms(imapDeinit.maxMs));
    dlclose(lib.handle);
    return 0;
}
