/*
 * Turns the client-facing text values of [Set] into a ClientAccess plus lists of problem and
 * notice events, one reader per key called in turn by readClientAccess. Each reader fills only its
 * own field and appends its events, so a bad value in one key leaves the others untouched.
 * Addresses are read strictly: an IPv4 address only as four plain decimal numbers, anything with a
 * colon only if it parses as IPv6. parseNetwork builds on parseAddress to turn allow-list entries
 * into address/prefix pairs, which AddressAllowList::admits checks peers against.
 */
#include "gateway/ClientAccess.h"

#include "core/AgentSettings.h"
#include "data/ExchangeTables.h"

#include <QRegularExpression>

#include <algorithm>
#include <bit>
#include <optional>

namespace {

// A decimal number as written by a person: digits only, no leading zero.
std::optional<int> plainDecimal(QStringView text, int most)
{
    // A lone "0" passes, but "012" does not; with at most three digits the value stays below 1000,
    // so it cannot overflow before the range check.
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Example: "255" builds 2, 25, 255 and passes with most 255, while "256" is built but
        // rejected by the check below.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= most ? std::optional<int>(value) : std::nullopt;
}

// Four decimal numbers of 0 to 255 and nothing else: the system's reader
// also takes "012" as octal, "10.1" as 10.0.0.1 and "167772161" as one
// number, each another host than a reader of the file would think.
QHostAddress strictIPv4(const QString &text)
{
    // "10.1" splits into two parts and "1.2.3.4.5" into five, so both give a null address.
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return {};
    quint32 address = 0;
    for (const QString &part : parts) {
        const std::optional<int> byte = plainDecimal(part, 255);
        if (!byte)
            return {};
        address = (address << 8) | quint32(*byte);
    }
    return QHostAddress(address);
}

// A mask written as an address: ones, then only zeros.
std::optional<int> prefixOfMask(const QString &text)
{
    const QHostAddress mask = strictIPv4(text);
    if (mask.isNull())
        return std::nullopt;
    const quint32 bits = mask.toIPv4Address();
    const int prefix = std::popcount(bits);
    const quint32 contiguous = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    if (bits != contiguous)
        return std::nullopt;
    return prefix;
}

}  // namespace

QHostAddress parseAddress(const QString &text)
{
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    // Without a colon only the strict IPv4 reading applies; with one, whatever the system reader
    // accepts counts only if it is IPv6.
    if (!text.contains(u':'))
        return strictIPv4(text);
    const QHostAddress address(text);
    return address.protocol() == QAbstractSocket::IPv6Protocol ? address : QHostAddress();
}

namespace {

void readListenAddress(const QString &text, ClientAccessReading &reading)
{
    // Empty text keeps the default, any IPv4 address.
    if (text.isEmpty())
        return;
    const QHostAddress address = parseAddress(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        reading.access.listenAddress = address;
        return;
    }
    // A typing error must not open the gateway wider than it was meant to be.
    reading.access.listenAddress = QHostAddress(QHostAddress::LocalHost);
    reading.problems << LogEvent(Event::ListenAddressInvalid, {text});
}

void readListenPort(const QString &text, ClientAccessReading &reading)
{
    if (text.isEmpty())
        return;
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // On bad text, 0 or anything above 65535, listenPort stays unset and only a problem is logged.
    if (ok && port > 0 && port <= 65535) {
        reading.access.listenPort = quint16(port);
        return;
    }
    reading.problems << LogEvent(Event::ListenPortInvalid, {text});
}

// An entry is an address or a network as address/prefix or (IPv4) address/mask.
std::optional<QPair<QHostAddress, int>> parseNetwork(const QString &entry)
{
    const qsizetype slash = entry.indexOf(u'/');
    const QHostAddress address = parseAddress(slash < 0 ? entry : entry.left(slash));
    if (address.isNull())
        return std::nullopt;
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const int bits = v4 ? 32 : 128;
    // A bare address is a network of one host: prefix 32 for IPv4, 128 for IPv6.
    if (slash < 0)
        return qMakePair(address, bits);
    const QString suffix = entry.mid(slash + 1);
    std::optional<int> prefix = plainDecimal(suffix, bits);
    if (!prefix && v4 && suffix.contains(u'.'))
        prefix = prefixOfMask(suffix);
    if (!prefix)
        return std::nullopt;
    // The network's own address: bits beyond the prefix say nothing.
    return qMakePair(address, *prefix);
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
    // The cap starts at mostClients, so empty text, 0 or a rejected value all leave it there.
    // Example with mostClients 100: "250" is cut to 100 with MaxClientsCut, and "-3" logs
    // MaxClientsInvalid.
    reading.access.maxClients = mostClients;
    if (text.isEmpty())
        return;
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < 0) {
        reading.problems << LogEvent(Event::MaxClientsInvalid, {text, qint64(mostClients)});
        return;
    }
    if (count == 0)
        return;
    reading.access.maxClients = count;
    // A crowd that large would leave no descriptor for the accounting file,
    // the serial port or the status endpoint: the descriptors decide.
    if (count > mostClients) {
        reading.access.maxClients = mostClients;
        reading.problems << LogEvent(Event::MaxClientsCut, {text, qint64(mostClients)});
    }
}

void readClientCommands(const QString &text, ClientAccessReading &reading)
{
    if (text.isEmpty() || text.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0)
        return;
    // Any text other than empty or "All" makes clients read-only; only text that is not "ReadOnly"
    // is also reported.
    reading.access.readOnly = true;
    if (text.compare(QLatin1String("ReadOnly"), Qt::CaseInsensitive) != 0)
        reading.problems << LogEvent(Event::ClientCommandsInvalid, {text});
}

}  // namespace

bool AddressAllowList::admits(const QHostAddress &address) const
{
    if (everyone)
        return true;
    // A client reached over IPv6 sockets still counts by its IPv4 address.
    bool isV4 = false;
    // An IPv4 peer, or an IPv4-mapped IPv6 peer, is matched as its IPv4 address, so IPv4 networks
    // in the list apply to it.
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
    // Runs of commas, semicolons and whitespace split entries, so text of separators alone counts
    // as empty.
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    if (entries.isEmpty()) {
        reading.list = whenEmpty;
        return reading;
    }
    // Once any entry is written, the list no longer admits everyone, even if every entry is
    // invalid and no network gets added, so such a list admits nobody.
    reading.list.everyone = false;
    for (const QString &entry : entries) {
        if (const auto network = parseNetwork(entry)) {
            reading.list.networks.push_back(*network);
            // Prefix 0 matches every address of its family, which is worth a notice.
            if (network->second == 0)
                reading.notices << LogEvent(Event::AllowListAdmitsAll, {key, entry});
        } else
            reading.problems << LogEvent(Event::AllowListEntryInvalid, {key, entry});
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
    // AllowedClients is not trimmed, since its splitting already drops the surrounding whitespace;
    // problems end up in key order.
    readListenAddress(settings.ListenAddress.trimmed(), reading);
    readListenPort(settings.ListenPort.trimmed(), reading);
    readAllowedClients(settings.AllowedClients, reading);
    readMaxClients(settings.MaxClients.trimmed(), mostClients, reading);
    readClientCommands(settings.ClientCommands.trimmed(), reading);
    return reading;
}
