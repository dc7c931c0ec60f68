// Our mail library against hostile mail and servers that do not answer:
// the peak memory of a mailbox scan over messages made to exhaust a MIME
// parser, and how long the library waits for an SMTP server that takes DATA
// and never replies, or an IMAP server that never says a word. Loads the
// library as the agent does; each measurement runs in a process of its own,
// so one cannot inflate the next. Prints two markdown tables.
//
//   agentkv_limits_bench LIBRARY [memory|timeouts]   (default both)

#include "bench/AgentKvLibrary.h"
#include "bench/BenchCommon.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char *kProgram = "agentkv_limits_bench";
constexpr std::uint64_t kMiB = 1 << 20;

// ---- memory ---------------------------------------------------------------

long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The peak so far is forgotten: VmHWM starts again from VmRSS.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes a message of many small pieces without holding it in memory.
void writeMessage(const fs::path &path, const std::string &head, const std::string &piece, std::uint64_t bytes,
    const std::string &tail)
{
    std::ofstream out(path, std::ios::binary);
    out << head;
    for (std::uint64_t written = head.size(); written + piece.size() + tail.size() <= bytes; written += piece.size())
        out << piece;
    out << tail;
}

struct Hostile {
    const char *what;
    std::function<void(const fs::path &)> write;
};

const Hostile kHostile[] = {
    {"1.2 million parts of 33 bytes (38 MiB), a voice part last",
        [](const fs::path &p) {
            writeMessage(p, "Content-Type: multipart/mixed; boundary=b\n\n", "--b\nContent-Type: text/plain\n\n.\n",
                38 * kMiB, "--b\nContent-Type: audio/wav\n\n--b--\n");
        }},
    {"2 million parts (64 MiB, the default max_message_bytes)",
        [](const fs::path &p) {
            writeMessage(p, "Content-Type: multipart/mixed; boundary=b\n\n", "--b\nContent-Type: text/plain\n\n.\n",
                64 * kMiB - 1024, "--b--\n");
        }},
    {"multiparts nested 1 million deep (36 MiB)",
        [](const fs::path &p) {
            writeMessage(p, "", "Content-Type: multipart/mixed; boundary=d\n\n--d\n", 36 * kMiB, "\n");
        }},
    {"one header of 60 MiB",
        [](const fs::path &p) { writeMessage(p, "Subject: ", "xxxxxxxxxxxxxxxx", 60 * kMiB, "\n\nbody\n"); }},
    {"a 60 MiB body of 1 MiB lines",
        [](const fs::path &p) {
            writeMessage(p, "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n", std::string(kMiB - 1, '-') + "\n",
                60 * kMiB, "--b--\n");
        }},
    {"1,000 ordinary messages", nullptr},
    {"100,000 more ordinary messages, in one Maildir",
        [](const fs::path &p) {
            for (int i = 0; i < 100000; ++i)
                std::ofstream(p.parent_path() / ("1700000002.M" + std::to_string(i) + ".bench"))
                    << "From: a@example.cz\nSubject: " << i << "\nContent-Type: text/plain\n\nDobry den.\n";
        }},
};

// One library run over a Maildir holding the case's message (and 1,000
// ordinary ones in another user's): the peak memory of the first scan above
// the process before the start, and how long that scan took.
void measureScan(const char *library, const Hostile &hostile, const fs::path &root)
{
    fs::remove_all(root / "mail");
    for (const char *user : {"hostile", "ordinary"})
        for (const char *folder : {"tmp", "new", "cur"})
            fs::create_directories(root / "mail" / user / folder);
    if (hostile.write)
        hostile.write(root / "mail" / "hostile" / "new" / "1700000000.M1.bench");
    for (int i = 0; i < 1000; ++i)
        std::ofstream(root / "mail" / "ordinary" / "new" / ("1700000001.M" + std::to_string(i) + ".bench"))
            << "From: a@example.cz\nSubject: " << i << "\nContent-Type: text/plain\n\nDobry den.\n";
    const fs::path config = root / "agentkv.conf";
    std::ofstream(config) << "[mailboxes]\nroot = " << (root / "mail").string()
                          << "\nscan_interval_ms = 3600000\n[user]\nnumber = 21\nmaildir = hostile\n"
                             "[user]\nnumber = 22\nmaildir = ordinary\n";

    bench::AgentKvLibrary lib = bench::loadAgentKv(library, kProgram);
    lib.SetDebugLevel(0);
    resetPeak();
    const long before = statusKiB("VmRSS:");
    const int64_t start = bench::monotonicNs();
    if (lib.InicializaceKVKomunikace(config.c_str(), "", root.c_str(), "") != 0) {
        std::printf("| %s | the library did not start |\n", hostile.what);
        return;
    }
    // The first scan publishes mailboxes that hold messages: changes wait.
    while (lib.RychlyTestZmenVeSchrankach() == 0)
        usleep(1000);
    const double seconds = static_cast<double>(bench::monotonicNs() - start) / 1e9;
    const long peak = statusKiB("VmHWM:");
    lib.DeInicializaceKVKomunikace();
    std::printf("| %s | %.1f MiB | %.2f s |\n", hostile.what, static_cast<double>(peak - before) / 1024.0, seconds);
}

// ---- time-outs ------------------------------------------------------------

// The far side: greets, says yes to every command, takes DATA and then never
// answers; or, mute, never says a word. Notes when DATA ended and when the
// client went away.
class SilentServer {
public:
    explicit SilentServer(bool mute)
        : m_mute(mute)
    {
        m_listener = bench::listenOnLoopback(4, m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    int port() const { return m_port; }
    int64_t dataEndedNs() const { return m_dataEnded; }
    int64_t closedNs() const { return m_closed; }
    bool connected() const { return m_connected; }

private:
    void serve()
    {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        m_connected = true;
        say(client, "220 silent\r\n");
        std::string pending;
        bool inData = false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
                const std::string line = pending.substr(0, end);
                if (inData && line == ".")
                    m_dataEnded = bench::monotonicNs();
                else if (!inData)
                    say(client, line.rfind("DATA", 0) == 0 ? "354 go on\r\n" : "250 ok\r\n");
                inData = inData || line.rfind("DATA", 0) == 0;
            }
        }
        m_closed = bench::monotonicNs();
        close(client);
    }

    void say(int client, const char *text)
    {
        if (!m_mute)
            send(client, text, std::strlen(text), MSG_NOSIGNAL);
    }

    bool m_mute;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int64_t> m_dataEnded{0};
    std::atomic<int64_t> m_closed{0};
    std::atomic<bool> m_connected{false};
    std::thread m_thread;
};

constexpr int64_t kGiveUpNs = 300'000'000'000;

// Waits for the condition, at most five minutes; the time it took, or -1.
double secondsUntil(const std::function<bool()> &condition, int64_t from)
{
    while (!condition()) {
        if (bench::monotonicNs() - from > kGiveUpNs)
            return -1;
        usleep(1000);
    }
    return static_cast<double>(bench::monotonicNs() - from) / 1e9;
}

std::string shown(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0 ? "over 300 s" : "%.3f s", seconds);
    return text;
}

enum class Stop { TimeOut, ZastavAkci, DeInicializace, DeInicializaceImap };

void measureStop(const char *library, Stop how, const fs::path &root)
{
    const bool imap = how == Stop::DeInicializaceImap;
    SilentServer server(imap);
    const long timeoutMs = how == Stop::TimeOut ? 4000 : 600000;
    const fs::path config = root / "agentkv.conf";
    fs::create_directories(root / "mail" / "new");
    fs::create_directories(root / "mail" / "cur");
    std::ofstream(config) << (imap ? "[mailboxes]\nbackend = imap\nurl = imap://127.0.0.1:" +
                                         std::to_string(server.port()) + "\nstarttls = no\ntimeout_ms = " +
                                         std::to_string(timeoutMs) + "\n[user]\nnumber = 21\naccount = a\n"
                                   : "[user]\nnumber = 21\nmaildir = " + (root / "mail").string() +
                                         "\n[delivery *]\nurl = smtp://127.0.0.1:" + std::to_string(server.port()) +
                                         "\nstarttls = no\ntimeout_ms = " + std::to_string(timeoutMs) + "\n");
    bench::AgentKvLibrary lib = bench::loadAgentKv(library, kProgram);
    lib.SetDebugLevel(0);
    if (lib.InicializaceKVKomunikace(config.c_str(), "a", root.c_str(), "x") != 0) {
        std::printf("| the library did not start | |\n");
        return;
    }
    if (!imap)
        lib.PosliStavovouZpravu("dispecink@example.cz", 'I', "Porucha", "Linka 21", 0x31);
    const int64_t begin = bench::monotonicNs();
    secondsUntil([&] { return imap ? server.connected() : server.dataEndedNs() != 0; }, begin);
    usleep(100000);  // the library is well into its wait
    const int64_t from = imap ? bench::monotonicNs() : server.dataEndedNs();
    switch (how) {
    case Stop::TimeOut:
        std::printf(
            "| timeout_ms = 4000, DATA unanswered: from the end of DATA until the library closes the "
            "connection | %s |\n",
            shown(secondsUntil([&] { return server.closedNs() != 0; }, from)).c_str());
        lib.DeInicializaceKVKomunikace();
        break;
    case Stop::ZastavAkci: {
        const int64_t stop = bench::monotonicNs();
        lib.ZastavAkci();
        std::printf("| timeout_ms = 600000, DATA unanswered: from ZastavAkci until the connection is closed | %s |\n",
            shown(secondsUntil([&] { return server.closedNs() != 0; }, stop)).c_str());
        lib.DeInicializaceKVKomunikace();
        break;
    }
    case Stop::DeInicializace:
    case Stop::DeInicializaceImap: {
        const int64_t stop = bench::monotonicNs();
        lib.DeInicializaceKVKomunikace();
        std::printf("| timeout_ms = 600000, %s: DeInicializaceKVKomunikace takes | %s |\n",
            imap ? "an IMAP server that never greets" : "DATA unanswered",
            shown(static_cast<double>(bench::monotonicNs() - stop) / 1e9).c_str());
        break;
    }
    }
}

// Runs one measurement in a child process of its own and waits for it; a
// child that dies gets its row all the same.
void inChild(const std::function<void()> &measure, const char *row)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        measure();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        std::printf("| %s | the process died (%s) | |\n", row, strsignal(WTERMSIG(status)));
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string what = argc == 3 ? argv[2] : "both";
    if ((argc != 2 && argc != 3) || (what != "memory" && what != "timeouts" && what != "both")) {
        std::fprintf(stderr, "usage: %s LIBRARY [memory|timeouts]\n", kProgram);
        return 2;
    }
    char pattern[] = "/tmp/agentkv-limits.XXXXXX";
    const fs::path root = mkdtemp(pattern);
    if (what != "timeouts") {
        std::printf("| a watched Maildir holding | peak memory of the first scan | its time |\n|---|---|---|\n");
        for (const Hostile &hostile : kHostile) {
            std::fprintf(stderr, "%s: scanning %s\n", kProgram, hostile.what);
            inChild([&] { measureScan(argv[1], hostile, root); }, hostile.what);
        }
        std::printf("\n");
    }
    if (what != "memory") {
        std::printf("| a server that does not answer | |\n|---|---|\n");
        for (const Stop how : {Stop::TimeOut, Stop::ZastavAkci, Stop::DeInicializace, Stop::DeInicializaceImap}) {
            std::fprintf(stderr, "%s: a silent server, case %d\n", kProgram, static_cast<int>(how));
            fs::remove_all(root / "agentkv-spool");
            inChild([&] { measureStop(argv[1], how, root); }, "a silent server");
        }
    }
    fs::remove_all(root);
    return 0;
}
