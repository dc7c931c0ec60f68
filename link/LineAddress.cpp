#include "link/LineAddress.h"

#include "link/DecimalDigits.h"

#include <QHostAddress>

namespace {

constexpr QStringView kTcpScheme = u"tcp://";
constexpr QStringView kRfc2217Scheme = u"rfc2217://";
// The longest name DNS can hold.
constexpr qsizetype kLongestHost = 253;

std::optional<LineKind> schemeOf(QStringView text, qsizetype &schemeLength)
{
    if (text.startsWith(kTcpScheme, Qt::CaseInsensitive)) {
        schemeLength = kTcpScheme.size();
        return LineKind::Tcp;
    }
    if (text.startsWith(kRfc2217Scheme, Qt::CaseInsensitive)) {
        schemeLength = kRfc2217Scheme.size();
        return LineKind::Rfc2217;
    }
    return std::nullopt;
}

// Letters, digits, '-', '.' and '_': what a host name is made of. Anything
// else (blanks, '%', '/') is no host here.
bool isHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > kLongestHost)
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                             u == u'-' || u == u'.' || u == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<quint16> parsePort(QStringView text)
{
    const std::optional<int> value = text.size() <= 5 ? decimalDigits(text) : std::nullopt;
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<quint16>(*value);
}

// Where the host part ends: after the closing bracket of an IPv6 literal,
// else at the next colon; -1 when a bracket is never closed.
qsizetype hostEnd(QStringView rest)
{
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        return close < 0 ? -1 : close + 1;
    }
    const qsizetype colon = rest.indexOf(u':');
    return colon < 0 ? rest.size() : colon;
}

}  // namespace

bool isNetworkDevice(QStringView device)
{
    qsizetype schemeLength = 0;
    return schemeOf(device, schemeLength).has_value();
}

PortSettingsParts splitPortSettings(QStringView settings)
{
    qsizetype schemeLength = 0;
    qsizetype deviceEnd = -1;
    if (schemeOf(settings, schemeLength)) {
        const QStringView rest = settings.mid(schemeLength);
        const qsizetype host = hostEnd(rest);
        const qsizetype portColon = host < 0 ? -1 : rest.indexOf(u':', host);
        // The device part ends at the colon after the port.
        const qsizetype modeColon = portColon < 0 ? -1 : rest.indexOf(u':', portColon + 1);
        deviceEnd = modeColon < 0 ? -1 : schemeLength + modeColon;
    } else {
        deviceEnd = settings.indexOf(u':');
    }
    if (deviceEnd < 0)
        return {settings.toString(), std::nullopt};
    return {settings.left(deviceEnd).toString(), settings.mid(deviceEnd + 1).toString()};
}

std::optional<NetworkAddress> parseNetworkAddress(QStringView device)
{
    qsizetype schemeLength = 0;
    const std::optional<LineKind> kind = schemeOf(device, schemeLength);
    if (!kind)
        return std::nullopt;
    const QStringView rest = device.mid(schemeLength);
    const qsizetype end = hostEnd(rest);
    if (end < 0 || end >= rest.size() || rest.at(end) != u':')
        return std::nullopt;
    const std::optional<quint16> port = parsePort(rest.mid(end + 1));
    if (!port)
        return std::nullopt;

    NetworkAddress address;
    address.kind = *kind;
    address.port = *port;
    const QStringView host = rest.left(end);
    if (host.startsWith(u'[')) {
        // Only an IPv6 address stands in brackets, without a zone: the
        // scope of a link-local address is the system's, not Agent.ini's.
        const QString literal = host.mid(1, host.size() - 2).toString();
        const QHostAddress parsed(literal);
        if (literal.contains(u'%') || parsed.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        address.host = literal;
    } else {
        if (!isHostName(host))
            return std::nullopt;
        address.host = host.toString();
    }
    return address;
}

QString hostAndPort(const NetworkAddress &address)
{
    const QString host = address.host.contains(u':') ? u'[' + address.host + u']' : address.host;
    return host + u':' + QString::number(address.port);
}
