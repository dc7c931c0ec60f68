#include "gateway/ClientAccess.h"

#include "core/AgentSettings.h"
#include "data/ExchangeTables.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

QString badValue(const QString &key, const QString &value, const QString &instead)
{
    return QStringLiteral("Agent.ini: %1=%2 není platná hodnota, %3").arg(key, value, instead);
}

}  // namespace

QHostAddress parseAddress(const QString &text)
{
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    return QHostAddress(text);
}

namespace {

void readListenAddress(const QString &text, ClientAccessReading &reading)
{
    if (text.isEmpty())
        return;
    const QHostAddress address = parseAddress(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        reading.access.listenAddress = address;
        return;
    }
    // A typing error must not open the gateway wider than it was meant to be.
    reading.access.listenAddress = QHostAddress(QHostAddress::LocalHost);
    reading.problems << badValue(IniKey::ListenAddress, text, QStringLiteral("naslouchá se jen na 127.0.0.1"));
}

void readListenPort(const QString &text, ClientAccessReading &reading)
{
    if (text.isEmpty())
        return;
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (ok && port > 0 && port <= 65535) {
        reading.access.listenPort = quint16(port);
        return;
    }
    reading.problems << badValue(IniKey::ListenPort, text, QStringLiteral("naslouchá se na portu 1234"));
}

// An entry is an address or a network as address/prefix or address/mask.
std::optional<QPair<QHostAddress, int>> parseNetwork(const QString &entry)
{
    const QPair<QHostAddress, int> network =
        entry.contains(u'/') ? QHostAddress::parseSubnet(entry) : qMakePair(parseAddress(entry), 32);
    if (network.first.protocol() != QAbstractSocket::IPv4Protocol || network.second < 0 || network.second > 32)
        return std::nullopt;
    return network;
}

void readAllowedClients(const QString &text, ClientAccessReading &reading)
{
    AllowListReading allowList = readAllowList(IniKey::AllowedClients, text, AddressAllowList{});
    reading.access.allowed = std::move(allowList.list);
    reading.problems << allowList.problems;
    reading.notices << allowList.notices;
}

void readMaxClients(const QString &text, int mostClients, ClientAccessReading &reading)
{
    reading.access.maxClients = mostClients;
    if (text.isEmpty())
        return;
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < 0) {
        reading.problems << badValue(IniKey::MaxClients, text,
            QStringLiteral("nejvíce klientů je %1 (podle limitu otevřených souborů)").arg(mostClients));
        return;
    }
    if (count == 0)
        return;
    reading.access.maxClients = count;
    // The administrator's number holds, but a crowd that large may leave no
    // descriptor for the accounting file or the serial port.
    if (count > mostClients)
        reading.problems << QStringLiteral(
            "Agent.ini: %1=%2 je víc, než dovolí limit otevřených souborů (bezpečně nejvýš %3)")
                                .arg(IniKey::MaxClients, text)
                                .arg(mostClients);
}

void readClientCommands(const QString &text, ClientAccessReading &reading)
{
    if (text.isEmpty() || text.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0)
        return;
    reading.access.readOnly = true;
    if (text.compare(QLatin1String("ReadOnly"), Qt::CaseInsensitive) != 0)
        reading.problems << badValue(IniKey::ClientCommands, text, QStringLiteral("klienti smějí jen číst"));
}

}  // namespace

bool AddressAllowList::admits(const QHostAddress &address) const
{
    if (everyone)
        return true;
    // A client reached over IPv6 sockets still counts by its IPv4 address.
    bool isV4 = false;
    const QHostAddress v4(address.toIPv4Address(&isV4));
    const QHostAddress &peer = isV4 ? v4 : address;
    return std::any_of(
        networks.begin(), networks.end(), [&peer](const auto &network) { return peer.isInSubnet(network); });
}

AddressAllowList AddressAllowList::loopback()
{
    AddressAllowList list;
    list.everyone = false;
    list.networks = {{QHostAddress(QHostAddress::LocalHost), 8}, {QHostAddress(QHostAddress::LocalHostIPv6), 128}};
    return list;
}

AllowListReading readAllowList(const QString &key, const QString &text, const AddressAllowList &whenEmpty)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    AllowListReading reading;
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    if (entries.isEmpty()) {
        reading.list = whenEmpty;
        return reading;
    }
    reading.list.everyone = false;
    for (const QString &entry : entries) {
        if (const auto network = parseNetwork(entry)) {
            reading.list.networks.push_back(*network);
            if (network->second == 0)
                reading.notices << QStringLiteral("Agent.ini: %1=%2 povoluje spojení ze všech adres").arg(key, entry);
        } else
            reading.problems << badValue(key, entry, QStringLiteral("tato položka nepovoluje nikoho"));
    }
    return reading;
}

bool ClientAccess::isReadCommand(std::uint8_t command)
{
    using namespace Exchange;
    return command == CmdRead || command == CmdInfo || command == CmdGetUct || command == CmdRepUct;
}

ClientAccessReading readClientAccess(const AgentSettings &settings, int mostClients)
{
    ClientAccessReading reading;
    readListenAddress(settings.ListenAddress.trimmed(), reading);
    readListenPort(settings.ListenPort.trimmed(), reading);
    readAllowedClients(settings.AllowedClients, reading);
    readMaxClients(settings.MaxClients.trimmed(), mostClients, reading);
    readClientCommands(settings.ClientCommands.trimmed(), reading);
    return reading;
}
