/*
 * Decides whether a Host header names this machine, and lists the machine's names from the local
 * resolver. The port is stripped and checked first. An address then passes only in its proper
 * form, and any other name must equal localhost or an own name, ignoring case.
 */
#include "status/RequestHost.h"

#include <QHostAddress>
#include <QHostInfo>

namespace {

// The host without its port; empty when what follows the host is no port.
QByteArrayView withoutPort(QByteArrayView host)
{
    qsizetype end = host.size();
    if (host.startsWith('[')) {
        end = host.indexOf(']');
        // An opening bracket with no closing one is not a host.
        if (end < 0)
            return {};
        ++end;
    } else if (const qsizetype colon = host.lastIndexOf(':'); colon >= 0) {
        end = colon;
    }
    const QByteArrayView port = host.sliced(end);
    if (!port.isEmpty()) {
        // A port is a colon and one to five digits: "box:" and "box:80a" both yield empty and so
        // are refused.
        if (port.size() < 2 || port.size() > 6 || port[0] != ':')
            return {};
        for (const char digit : port.sliced(1))
            if (digit < '0' || digit > '9')
                return {};
    }
    return host.first(end);
}

}  // namespace

bool isOwnHost(QByteArrayView host, const QStringList &ownNames)
{
    if (host.isNull())
        return true;
    const QByteArrayView name = withoutPort(host.trimmed());
    if (name.isEmpty() || name.size() > 255)
        return false;
    const QString text = QString::fromLatin1(name.startsWith('[') ? name.sliced(1, name.size() - 2) : name);
    QHostAddress address;
    if (address.setAddress(text))
        return name.startsWith('[') == (address.protocol() == QAbstractSocket::IPv6Protocol);
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &own : ownNames)
        if (!own.isEmpty() && text.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList machineNames()
{
    const QString host = QHostInfo::localHostName();
    QStringList names{host};
    const QString domain = QHostInfo::localDomainName();
    if (!domain.isEmpty() && !host.contains(u'.'))
        names << host + u'.' + domain;
    return names;
}
