// Times the mailbox cycle of the mail bridge through its real loader against
// the synthetic mail library: one full read, then changes-only cycles.
// Prints a markdown table, and the sizes and offsets of the library records
// on this build.
//
//   mail_sync_bench LIBRARY [CYCLES]

#include "core/AgentSettings.h"
#include "data/Data.h"
#include "log/LogSink.h"
#include "mail602/AgentKvAbi.h"
#include "mail602/Mail602.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Full reads, each the first of a bridge just started.
constexpr int FullReads = 5;

// Counts every event the bridge logs; wants() accepts all events, so each one reaches WriteLog and
// the total is printed as the log lines.
class CountingLog final : public LogSink {
public:
    void WriteLog(const LogEvent &) override { ++lines; }
    void ShowStatus(const LogEvent &) override {}
    bool wants(Event) const override { return true; }
    int lines = 0;
};

// The table of line numbers 101 to 100 + count, as the exchange sends it.
QByteArray lineNumbersReply(int count)
{
    // The explicit length of 3 keeps the leading zero bytes, which a plain C-string constructor
    // would cut off at the first zero.
    QByteArray reply("\x00\x0E\x00", 3);
    for (int line = 0; line < count; ++line) {
        const QByteArray number = QByteArray::number(101 + line);
        for (const char digit : number)
            reply.append(static_cast<char>(digit == '0' ? 10 : digit - '0'));
    }
    return reply;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Nearest rank, rounded half up: with 5 values and p = 0.5, 0.5 * 4 + 0.5 = 2.5 truncates to
    // index 2, the middle value; p = 0 gives the minimum and p = 1 the maximum. The vector must
    // not be empty, and it is taken by value so the caller's order stays as it was.
    const auto at = static_cast<std::size_t>(p * double(values.size() - 1) + 0.5);
    return values[at];
}

long peakKib()
{
    // Reads the process's high-water mark of resident memory in KiB; it stays 0 if the file cannot
    // be opened or has no VmHWM line.
    std::FILE *status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mail_sync_bench LIBRARY [CYCLES]\n");
        return 2;
    }
    // A missing CYCLES gives 200 cycles; a zero, negative or non-numeric one gives 1.
    const int cycles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    CountingLog log;
    AgentSettings settings;
    settings.logFlags.Extent = false;
    TData data;
    // The line numbers are loaded before any bridge is built, so each bridge starts with
    // TData::MaxLines lines.
    data.LoadLineNumbers(lineNumbersReply(TData::MaxLines));
    const QString libraryPath = QString::fromLocal8Bit(argv[1]);
    // A bridge as the agent has it after its start: its first cycle reads everything.
    const auto startedBridge = [&]() {
        auto bridge = std::make_unique<TMail602>(log, settings, data, libraryPath);
        bridge->Initialise();
        return bridge;
    };

    // The synthetic library says how long it spent building each list; the
    // rest of a cycle is the bridge's.
    QLibrary timings(libraryPath);
    using LastReadMs = double (*)();
    // If the library does not export this symbol, the pointer is null, libraryShare reports 0 ms,
    // and the bridge's part equals the whole cycle.
    const auto libraryMs = reinterpret_cast<LastReadMs>(timings.resolve("syntheticLastReadMs"));
    const auto libraryShare = [&]() { return libraryMs ? libraryMs() : 0.0; };

    QElapsedTimer timer;
    std::vector<double> fullMs, fullLibraryMs;
    std::unique_ptr<TMail602> started;
    for (int k = 0; k < FullReads; ++k) {
        // The old bridge is destroyed before the next one is built; a plain assignment would build
        // the new bridge while the old one still held the library.
        started.reset();
        started = startedBridge();
        if (!started->Ready()) {
            std::fprintf(stderr, "mail_sync_bench: the library did not start\n");
            return 1;
        }
        timer.restart();
        // The first SyncMailboxes after Initialise is the full read that is timed here.
        started->SyncMailboxes();
        fullMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        fullLibraryMs.push_back(libraryShare());
    }
    // The last of the started bridges goes on to the changes-only cycles.
    TMail602 &bridge = *started;
    // Taken now, because the change cycles that follow may alter what counted() holds.
    const std::size_t countedAfterFull = bridge.counted().size();

    std::vector<double> changeMs, changeLibraryMs;
    for (int k = 0; k < cycles; ++k) {
        timer.restart();
        bridge.SyncMailboxes();
        changeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Read right after each cycle, so it reports the time of the list that this cycle built.
        changeLibraryMs.push_back(libraryShare());
    }

    const auto row = [](const char *what, const std::vector<double> &ms, std::size_t counted) {
        std::printf("| %s | %zu | %zu | %.3f | %.3f | %.3f | %.3f |\n", what, ms.size(), counted, percentile(ms, 0),
            percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1));
    };
    std::vector<double> fullBridgeMs, changeBridgeMs;
    // The bridge's part is the whole cycle minus the time the library reported for building its
    // list.
    for (std::size_t k = 0; k < fullMs.size(); ++k)
        fullBridgeMs.push_back(fullMs[k] - fullLibraryMs[k]);
    for (std::size_t k = 0; k < changeMs.size(); ++k)
        changeBridgeMs.push_back(changeMs[k] - changeLibraryMs[k]);
    std::printf("| read, part | cycles | counted messages | min ms | median ms | p99 ms | max ms |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    row("full, whole cycle", fullMs, countedAfterFull);
    row("full, the library building its list", fullLibraryMs, countedAfterFull);
    row("full, the bridge", fullBridgeMs, countedAfterFull);
    row("changes only, whole cycle", changeMs, bridge.counted().size());
    row("changes only, the library building its list", changeLibraryMs, bridge.counted().size());
    row("changes only, the bridge", changeBridgeMs, bridge.counted().size());
    std::printf(
        "\nlines %d, peak memory %.1f MiB, log lines %d\n", data.LineCount(), double(peakKib()) / 1024, log.lines);

    // Record sizes and offsets depend on the pointer width of this build; they are printed so the
    // layout on both sides can be compared.
    std::printf("\n| record (this build, %zu-bit pointers) | size | offsets |\n|---|---|---|\n", sizeof(void *) * 8);
    std::printf("| ReadRequest | %zu | mode %zu |\n", sizeof(ReadRequest), offsetof(ReadRequest, mode));
    std::printf("| MailboxRecord | %zu | name %zu, number %zu, status %zu, groups %zu, next %zu |\n",
        sizeof(MailboxRecord), offsetof(MailboxRecord, name), offsetof(MailboxRecord, number),
        offsetof(MailboxRecord, status), offsetof(MailboxRecord, groups), offsetof(MailboxRecord, next));
    std::printf("| MessageGroup | %zu | kind %zu, count %zu, first %zu, next %zu |\n", sizeof(MessageGroup),
        offsetof(MessageGroup, kind), offsetof(MessageGroup, count), offsetof(MessageGroup, first),
        offsetof(MessageGroup, next));
    std::printf("| MessageEntry | %zu | flags %zu, identifier %zu, next %zu |\n", sizeof(MessageEntry),
        offsetof(MessageEntry, flags), offsetof(MessageEntry, identifier), offsetof(MessageEntry, next));
    return 0;
}
