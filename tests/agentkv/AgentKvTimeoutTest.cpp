// Servers that take a connection and never answer: the reply to DATA is
// waited for no longer than timeout_ms, and ZastavAkci and
// DeInicializaceKVKomunikace end a transfer at once, whatever the server
// does, so the agent stops long before systemd loses patience. Each wrong
// way would take minutes (libcurl's own waits, a time-out of ten minutes);
// the tests allow a minute, so a busy machine only makes them slower.
#include "LibraryRun.h"
#include "ScriptedSmtpServer.h"

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Far less than any wait the library must not make, far more than a busy
// machine needs.
constexpr long long PatienceMs = 60000;

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A message handed to a server that takes its DATA and says nothing more:
// true once the library waits for the reply.
bool waitingForTheReplyToData(LibraryRun &run, const ScriptedSmtpServer &server, int timeoutMs)
{
    const std::string settings = "[user]\nnumber = 21\nmaildir = " + (run.root() / "mail").string() +
                                 "\n[send]\nretry_min_ms = 50\nretry_max_ms = 50\n[delivery *]\nurl = " + server.url() +
                                 "\nstarttls = no\ntimeout_ms = " + std::to_string(timeoutMs) + "\n";
    return run.start(settings) == 0 && PosliStavovouZpravu("a@tarvo.example", 'I', "s", "t", 1) == 0 &&
           eventually([&] { return server.messagesEnded() == 1; });
}

TEST(AgentKvTimeouts, ASilentReplyToDataEndsTheAttemptAfterTimeoutMs)
{
    ScriptedSmtpServer server({.silentAfterData = true});
    LibraryRun run;
    ASSERT_TRUE(waitingForTheReplyToData(run, server, 1000)) << run.log();
    const Clock::time_point waiting = Clock::now();

    ASSERT_TRUE(eventually([] { return health().deliveryFailing == 1; }, PatienceMs)) << run.log();
    const long long tookMs = millisecondsSince(waiting);
    RecordProperty("attempt_after_silent_data_ms", std::to_string(tookMs));
    EXPECT_NE(std::string(health().lastDeliveryError).find("Timeout was reached"), std::string::npos)
        << health().lastDeliveryError;
    // libcurl's own wait would be two minutes, and as long again for QUIT.
    EXPECT_LT(tookMs, PatienceMs) << "timeout_ms is 1000";
    EXPECT_EQ(filesIn(run.spoolQueue()).size(), 1u) << "kept to be sent again";
}

TEST(AgentKvTimeouts, StoppingEndsATransferThatWaitsForTheServerAtOnce)
{
    ScriptedSmtpServer smtp({.silentAfterData = true});
    LibraryRun run;
    ASSERT_TRUE(waitingForTheReplyToData(run, smtp, 600000)) << run.log();

    Clock::time_point stop = Clock::now();
    EXPECT_EQ(ZastavAkci(), 0);
    ASSERT_TRUE(eventually([&] { return smtp.closedByClient() == 1; }, PatienceMs));
    const long long abandonMs = millisecondsSince(stop);
    RecordProperty("ZastavAkci_to_closed_connection_ms", std::to_string(abandonMs));
    EXPECT_LT(abandonMs, PatienceMs) << "timeout_ms is ten minutes";

    // The next attempt waits for the reply again; the library is ended meanwhile.
    ASSERT_TRUE(eventually([&] { return smtp.messagesEnded() == 2; })) << run.log();
    stop = Clock::now();
    EXPECT_EQ(DeInicializaceKVKomunikace(), 0);
    const long long endMs = millisecondsSince(stop);
    RecordProperty("DeInicializaceKVKomunikace_ms", std::to_string(endMs));
    EXPECT_LT(endMs, PatienceMs) << "timeout_ms is ten minutes";
    EXPECT_EQ(filesIn(run.spoolQueue()).size(), 1u) << "the message stays for the next start";
}

TEST(AgentKvTimeouts, EndingTheLibraryDoesNotWaitForAMuteImapServer)
{
    ScriptedSmtpServer mute({.mute = true});
    LibraryRun run;
    ASSERT_EQ(run.start("[mailboxes]\nbackend = imap\nurl = " + mute.url("imap") +
                            "\nstarttls = no\ntimeout_ms = 600000\n[user]\nnumber = 21\naccount = recepce\n",
                  "", "x"),
        0)
        << run.log();
    ASSERT_TRUE(eventually([&] { return mute.connections() == 1; }));
    const Clock::time_point stop = Clock::now();
    EXPECT_EQ(DeInicializaceKVKomunikace(), 0);
    const long long endMs = millisecondsSince(stop);
    RecordProperty("DeInicializaceKVKomunikace_imap_ms", std::to_string(endMs));
    EXPECT_LT(endMs, PatienceMs) << "timeout_ms is ten minutes";
}

}  // namespace
