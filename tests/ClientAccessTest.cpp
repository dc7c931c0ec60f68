/*
 * Feeds text settings through readClientAccess with a descriptor limit of 900 and checks the
 * access that results: the listen address, which client addresses admits() lets in, the client
 * cap, the read-only flag, and the problem or notice lines. A table of cases drives the main test,
 * and each case fills a fresh AgentSettings, so no case inherits another's keys. Problems are
 * matched only by their order and by the "!Err Agent.ini: key=" prefix produced by settingLines,
 * not by their full wording. Separate tests cover the notice for a /0 entry, the optional own
 * listen port, and which command bytes count as reads.
 */
#include "gateway/ClientAccess.h"
#include "core/AgentSettings.h"
#include "support/SettingLines.h"

#include <gtest/gtest.h>

namespace {

// An empty string leaves that key unset. The admitted and refused lists are checked independently,
// so an empty list asserts nothing. expectListen is compared with QHostAddress::toString().
struct AccessCase {
    const char *name;
    const char *listen;
    const char *allowed;
    const char *maxClients;
    const char *commands;
    const char *expectListen;
    std::vector<const char *> admitted;
    std::vector<const char *> refused;
    int expectMax;
    bool expectReadOnly;
    std::vector<const char *> problemKeys;  // one per "!Err" line, in order
};

// What the descriptors allow, for the cases below.
constexpr int MostClients = 900;

const AccessCase accessCases[] = {
    {"defaults keep everything open, as many clients as descriptors allow", "", "", "", "", "0.0.0.0",
        {"127.0.0.1", "192.0.2.7"}, {}, MostClients, false, {}},
    {"one address and a prefix network", "127.0.0.1", "192.0.2.7, 10.0.0.0/8", "5", "ReadOnly", "127.0.0.1",
        {"192.0.2.7", "10.200.3.4"}, {"192.0.2.8", "11.0.0.1", "127.0.0.1"}, 5, true, {}},
    {"a network by its mask, separated by spaces and semicolons; 0 clients is the default", " 127.0.0.1 ",
        "127.0.0.0/255.255.255.0; 192.0.2.1", "0", "all", "127.0.0.1", {"127.0.0.99", "192.0.2.1"}, {"127.0.1.1"},
        MostClients, false, {}},
    {"a bad entry lets nobody in through it, the good ones still work", "", "host.example,10.0.0.0/33,192.0.2.1", "",
        "", "0.0.0.0", {"192.0.2.1"}, {"127.0.0.1", "10.0.0.1"}, MostClients, false,
        {"AllowedClients", "AllowedClients"}},
    {"only bad entries let nobody in", "", "*", "", "", "0.0.0.0", {}, {"127.0.0.1", "192.0.2.1"}, MostClients, false,
        {"AllowedClients"}},
    {"IPv6 entries as written, by address and by prefix", "", "::1, fd00::/8", "", "", "0.0.0.0", {"::1", "fd00::7"},
        {"127.0.0.1", "fe80::1"}, MostClients, false, {}},
    // The system's reader takes each of these for 10.0.0.1 (octal, short, one number): another host than meant.
    {"addresses are read strictly: dotted quads of decimal numbers", "012.0.0.1",
        "10.1, 167772161, 010.0.0.1, 10.0.0.256, 10.0.0.1/033, 10.0.0.0/255.0.255.0, 10.0.0.0/+8, 192.0.2.1/24", "", "",
        "127.0.0.1", {"192.0.2.200"}, {"10.0.0.1", "8.0.0.1"}, MostClients, false,
        {"ListenAddress", "AllowedClients", "AllowedClients", "AllowedClients", "AllowedClients", "AllowedClients",
            "AllowedClients", "AllowedClients"}},
    {"localhost is the loopback address, in both keys", "localhost", "LOCALHOST", "", "", "127.0.0.1", {"127.0.0.1"},
        {"127.0.0.2"}, MostClients, false, {}},
    {"a bad listen address listens on loopback only; a bad cap is the default; an unknown policy is read-only",
        "agent.example", "", "-3", "Write", "127.0.0.1", {"127.0.0.1"}, {}, MostClients, true,
        {"ListenAddress", "MaxClients", "ClientCommands"}},
    {"a misspelt address listens on loopback only", "127.0.0.l", "", "many", "", "127.0.0.1", {"127.0.0.1"}, {},
        MostClients, false, {"ListenAddress", "MaxClients"}},
    {"an IPv6 listen address listens on IPv4 loopback", "::1", "", "", "", "127.0.0.1", {"127.0.0.1"}, {}, MostClients,
        false, {"ListenAddress"}},
    {"a cap above what descriptors allow is cut to it, with a warning", "", "", "5000", "", "0.0.0.0", {"127.0.0.1"},
        {}, MostClients, false, {"MaxClients"}},
};

TEST(ClientAccessTest, KeysAreReadSafely)
{
    for (const AccessCase &c : accessCases) {
        SCOPED_TRACE(c.name);
        AgentSettings settings;
        settings.ListenAddress = QString::fromUtf8(c.listen);
        settings.AllowedClients = QString::fromUtf8(c.allowed);
        settings.MaxClients = QString::fromUtf8(c.maxClients);
        settings.ClientCommands = QString::fromUtf8(c.commands);
        // The second argument is the descriptor limit. It serves both as the default cap and as
        // the ceiling on the cap.
        const ClientAccessReading reading = readClientAccess(settings, MostClients);

        EXPECT_EQ(reading.access.listenAddress.toString().toStdString(), c.expectListen);
        for (const char *address : c.admitted)
            EXPECT_TRUE(reading.access.admits(QHostAddress(QString::fromUtf8(address)))) << address;
        for (const char *address : c.refused)
            EXPECT_FALSE(reading.access.admits(QHostAddress(QString::fromUtf8(address)))) << address;
        EXPECT_EQ(reading.access.maxClients, c.expectMax);
        EXPECT_EQ(reading.access.readOnly, c.expectReadOnly);
        const QStringList problems = settingLines(reading.problems);
        // ASSERT_EQ returns from the whole test, so a count mismatch leaves the remaining table
        // cases unchecked. The joined problems are printed to show what came instead.
        ASSERT_EQ(problems.size(), static_cast<qsizetype>(c.problemKeys.size())) << problems.join(u'|').toStdString();
        for (size_t i = 0; i < c.problemKeys.size(); ++i)
            EXPECT_TRUE(problems.at(i).startsWith(QStringLiteral("!Err Agent.ini: %1=").arg(c.problemKeys[i])))
                << problems.at(i).toStdString();
    }
}

// Any entry with a /0 prefix, even beside narrower ones, yields exactly one "-OK-" notice that
// names the key and says all addresses are allowed. It is not a problem, so problems must stay
// empty. A narrower prefix or an empty list gives no notice.
TEST(ClientAccessTest, AnAllowListThatAdmitsEveryAddressIsToldAsSuch)
{
    const struct {
        const char *allowed;
        int notices;
    } cases[] = {{"0.0.0.0/0", 1}, {"192.0.2.7, 10.0.0.0/0", 1}, {"10.0.0.0/8", 0}, {"", 0}};
    for (const auto &c : cases) {
        AgentSettings settings;
        settings.AllowedClients = QString::fromUtf8(c.allowed);
        const ClientAccessReading reading = readClientAccess(settings, MostClients);
        const QStringList notices = settingLines(reading.notices);
        ASSERT_EQ(notices.size(), c.notices) << c.allowed;
        if (c.notices) {
            EXPECT_TRUE(notices.first().startsWith("-OK- Agent.ini: AllowedClients=") &&
                        notices.first().endsWith("/0 povoluje spojení ze všech adres"))
                << notices.first().toStdString();
        }
        EXPECT_TRUE(reading.problems.isEmpty());
    }
}

// Empty means no own port and no problem. Surrounding spaces are trimmed (" 4321 " gives 4321). A
// value of 0, anything above 65535 such as 70000, or a word gives no port and exactly one
// ListenPort problem.
TEST(ClientAccessTest, ASecondAgentOnTheHostListensOnAPortOfItsOwn)
{
    const struct {
        const char *port;
        std::optional<quint16> expected;
        bool problem;
    } cases[] = {{"", std::nullopt, false}, {"1235", 1235, false}, {" 4321 ", 4321, false}, {"0", std::nullopt, true},
        {"70000", std::nullopt, true}, {"port", std::nullopt, true}};
    for (const auto &c : cases) {
        AgentSettings settings;
        settings.ListenPort = QString::fromUtf8(c.port);
        const ClientAccessReading reading = readClientAccess(settings, MostClients);
        EXPECT_EQ(reading.access.listenPort, c.expected) << c.port;
        EXPECT_EQ(reading.problems.size(), c.problem ? 1 : 0) << c.port;
        if (c.problem) {
            EXPECT_TRUE(settingLines(reading.problems).first().startsWith("!Err Agent.ini: ListenPort=")) << c.port;
        }
    }
}

// Among command bytes 0 to 7, only 0, 2, 4 and 5 count as reads, and 255 does not. A read-only
// client is limited to these.
TEST(ClientAccessTest, ReadOnlyClientsMayReadButNotChange)
{
    const struct {
        std::uint8_t command;
        bool read;
    } commands[] = {
        {0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {5, true}, {6, false}, {7, false}, {255, false}};
    for (const auto &c : commands)
        EXPECT_EQ(ClientAccess::isReadCommand(c.command), c.read) << int(c.command);
}

}  // namespace
