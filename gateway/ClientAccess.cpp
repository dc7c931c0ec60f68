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

void readListenAddress(const QString &text, ClientAccessReading &reading)
{
    if (text.isEmpty())
        return;
    const QHostAddress address(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        reading.access.listenAddress = address;
        return;
    }
    reading.problems << badValue(IniKey::ListenAddress, text, QStringLiteral("naslouchá se na všech adresách IPv4"));
}

// An entry is an address or a network as address/prefix or address/mask.
std::optional<QPair<QHostAddress, int>> parseNetwork(const QString &entry)
{
    const QPair<QHostAddress, int> network =
        entry.contains(u'/') ? QHostAddress::parseSubnet(entry) : qMakePair(QHostAddress(entry), 32);
    if (network.first.protocol() != QAbstractSocket::IPv4Protocol || network.second < 0 || network.second > 32)
        return std::nullopt;
    return network;
}

void readAllowedClients(const QString &text, ClientAccessReading &reading)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    if (entries.isEmpty())
        return;
    reading.access.everyoneAllowed = false;
    for (const QString &entry : entries) {
        if (const auto network = parseNetwork(entry))
            reading.access.allowedNetworks.push_back(*network);
        else
            reading.problems << badValue(
                IniKey::AllowedClients, entry, QStringLiteral("tato položka nepovoluje nikoho"));
    }
}

void readMaxClients(const QString &text, ClientAccessReading &reading)
{
    if (text.isEmpty())
        return;
    bool ok = false;
    const int count = text.toInt(&ok);
    if (ok && count >= 0) {
        reading.access.maxClients = count;
        return;
    }
    reading.problems << badValue(IniKey::MaxClients, text, QStringLiteral("počet klientů není omezen"));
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

bool ClientAccess::admits(const QHostAddress &address) const
{
    if (everyoneAllowed)
        return true;
    // A client reached over IPv6 sockets still counts by its IPv4 address.
    bool isV4 = false;
    const QHostAddress v4(address.toIPv4Address(&isV4));
    const QHostAddress &peer = isV4 ? v4 : address;
    return std::any_of(allowedNetworks.begin(), allowedNetworks.end(),
        [&peer](const auto &network) { return peer.isInSubnet(network); });
}

bool ClientAccess::isReadCommand(std::uint8_t command)
{
    using namespace Exchange;
    return command == CmdRead || command == CmdInfo || command == CmdGetUct || command == CmdRepUct;
}

ClientAccessReading readClientAccess(const AgentSettings &settings)
{
    ClientAccessReading reading;
    readListenAddress(settings.ListenAddress.trimmed(), reading);
    readAllowedClients(settings.AllowedClients, reading);
    readMaxClients(settings.MaxClients.trimmed(), reading);
    readClientCommands(settings.ClientCommands.trimmed(), reading);
    return reading;
}
