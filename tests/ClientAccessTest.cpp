#include "gateway/ClientAccess.h"
#include "core/AgentSettings.h"

#include <gtest/gtest.h>

namespace {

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

const AccessCase accessCases[] = {
    {"defaults keep everything open", "", "", "", "", "0.0.0.0", {"127.0.0.1", "192.0.2.7"}, {}, 0, false, {}},
    {"one address and a prefix network", "127.0.0.1", "192.0.2.7, 10.0.0.0/8", "5", "ReadOnly", "127.0.0.1",
        {"192.0.2.7", "10.200.3.4"}, {"192.0.2.8", "11.0.0.1", "127.0.0.1"}, 5, true, {}},
    {"a network by its mask, separated by spaces and semicolons", " 127.0.0.1 ", "127.0.0.0/255.255.255.0; 192.0.2.1",
        "0", "all", "127.0.0.1", {"127.0.0.99", "192.0.2.1"}, {"127.0.1.1"}, 0, false, {}},
    {"a bad entry lets nobody in through it, the good ones still work", "", "localhost,10.0.0.0/33,192.0.2.1", "", "",
        "0.0.0.0", {"192.0.2.1"}, {"127.0.0.1", "10.0.0.1"}, 0, false, {"AllowedClients", "AllowedClients"}},
    {"only bad entries let nobody in", "", "*", "", "", "0.0.0.0", {}, {"127.0.0.1", "192.0.2.1"}, 0, false,
        {"AllowedClients"}},
    {"an IPv6 entry is no IPv4 network", "", "::1", "", "", "0.0.0.0", {}, {"127.0.0.1"}, 0, false, {"AllowedClients"}},
    {"bad listen address and cap fall back, an unknown policy is read-only", "agent.example", "", "-3", "Write",
        "0.0.0.0", {"127.0.0.1"}, {}, 0, true, {"ListenAddress", "MaxClients", "ClientCommands"}},
    {"an IPv6 listen address is refused", "::1", "", "many", "", "0.0.0.0", {"127.0.0.1"}, {}, 0, false,
        {"ListenAddress", "MaxClients"}},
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
        const ClientAccessReading reading = readClientAccess(settings);

        EXPECT_EQ(reading.access.listenAddress.toString().toStdString(), c.expectListen);
        for (const char *address : c.admitted)
            EXPECT_TRUE(reading.access.admits(QHostAddress(QString::fromUtf8(address)))) << address;
        for (const char *address : c.refused)
            EXPECT_FALSE(reading.access.admits(QHostAddress(QString::fromUtf8(address)))) << address;
        EXPECT_EQ(reading.access.maxClients, c.expectMax);
        EXPECT_EQ(reading.access.readOnly, c.expectReadOnly);
        ASSERT_EQ(reading.problems.size(), static_cast<qsizetype>(c.problemKeys.size()))
            << reading.problems.join(u'|').toStdString();
        for (size_t i = 0; i < c.problemKeys.size(); ++i)
            EXPECT_TRUE(reading.problems.at(i).startsWith(
                QStringLiteral("Agent.ini: %1=").arg(QString::fromUtf8(c.problemKeys[i]))))
                << reading.problems.at(i).toStdString();
    }
}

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
