#pragma once

#include "log/LogEvent.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct AgentSettings;

// Addresses and networks that may connect, as the keys AllowedClients and
// StatusClients write them.
struct AddressAllowList {
    bool everyone = true;
    std::vector<QPair<QHostAddress, int>> networks;

    bool admits(const QHostAddress &address) const;
    // 127.0.0.0/8 and ::1.
    static AddressAllowList loopback();
};

struct AllowListReading {
    AddressAllowList list;
    QList<LogEvent> problems;  // as in ClientAccessReading
    QList<LogEvent> notices;
};

// An address as Agent.ini writes it: four decimal numbers of 0 to 255
// without leading zeros, an IPv6 address, "localhost" for the loopback
// address; null for anything else.
QHostAddress parseAddress(const QString &text);

// The entries of an allow-list key, separated by commas, semicolons or
// spaces: an address as parseAddress reads it, address/prefix or (IPv4)
// address/mask. An entry that is none of these lets nobody in through it.
// Empty text gives whenEmpty.
AllowListReading readAllowList(const QString &key, const QString &text, const AddressAllowList &whenEmpty);

// Who may use the gateway and what they may ask, read from the keys
// ListenAddress, AllowedClients, MaxClients and ClientCommands of [Set].
struct ClientAccess {
    // The answer to a command a read-only client may not send: a reply with
    // this error code, the request's structure and record index. Clients
    // treat any non-zero error code as a refused request.
    static constexpr std::uint8_t RefusedErrorCode = 0xFF;

    QHostAddress listenAddress{QHostAddress::AnyIPv4};
    // Another port than the product's, for a second agent on the same host.
    std::optional<quint16> listenPort;
    AddressAllowList allowed;
    int maxClients = 0;  // 0: no limit
    bool readOnly = false;

    bool admits(const QHostAddress &address) const { return allowed.admits(address); }
    // Reads leave the exchange as it is: reads of records, Info and the
    // accounting lines held by the agent.
    static bool isReadCommand(std::uint8_t command);
};

struct ClientAccessReading {
    ClientAccess access;
    // One event per bad value for an "!Err" line, naming the key and what
    // applies instead.
    QList<LogEvent> problems;
    // What an operator must know although nothing is wrong with it (an
    // allow-list entry that admits every address), for a "-OK-" line.
    QList<LogEvent> notices;
};

// A bad value never opens more than it says: an allow-list entry that is no
// IPv4 address or network lets nobody in through it, an unknown command
// policy means read-only, a listen address that is no IPv4 address listens
// on loopback only. "localhost" stands for 127.0.0.1. The client cap is
// `mostClients` (what the descriptors allow) when the key is empty or 0; a
// larger number holds, with a warning.
ClientAccessReading readClientAccess(const AgentSettings &settings, int mostClients);
