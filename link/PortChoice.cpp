#include "link/PortChoice.h"

#include "platform/SerialDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

constexpr int ComChoices = 4;

bool fitsBeforeColon(const QString &device)
{
    if (device.isEmpty())
        return false;
    for (const QChar c : device)
        if (c == u':' || c == u',' || c == u'=' || c.isSpace() || !c.isPrint())
            return false;
    return true;
}

bool sameDevice(const QString &a, const QString &b)
{
    // COM names are not case-sensitive; paths are.
    return a.startsWith(u'/') ? a == b : a.compare(b, Qt::CaseInsensitive) == 0;
}

// Stable name of a device location: its /dev/serial/by-id link, if any.
QString stableName(const QString &location, const QFileInfoList &byId)
{
    for (const QFileInfo &link : byId)
        if (link.canonicalFilePath() == location)
            return link.absoluteFilePath();
    return location;
}

}  // namespace

QString portDevice(const QString &settings)
{
    const qsizetype colon = settings.indexOf(u':');
    return colon < 0 ? settings : settings.left(colon);
}

QString withPortDevice(const QString &settings, const QString &device)
{
    const qsizetype colon = settings.indexOf(u':');
    return colon < 0 ? device : device + settings.mid(colon);
}

QList<PortChoice> portChoices(const QString &currentDevice, const QStringList &presentDevices)
{
    QList<PortChoice> choices;
    const auto add = [&choices](const QString &caption, const QString &device) {
        if (fitsBeforeColon(device) && choiceIndex(choices, device) < 0)
            choices.append({caption, device});
    };
    for (int number = 1; number <= ComChoices; ++number)
        add(QStringLiteral("COM %1").arg(number), QStringLiteral("COM%1").arg(number));
    for (const QString &device : presentDevices)
        add(device, device);
    add(currentDevice, currentDevice);
    return choices;
}

int choiceIndex(const QList<PortChoice> &choices, const QString &device)
{
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (sameDevice(choices[i].device, device))
            return static_cast<int>(i);
    return -1;
}

QStringList presentSerialDevices()
{
    QStringList comLocations;
    for (int number = 1; number <= ComChoices; ++number)
        comLocations << serialDeviceLocation(QStringLiteral("COM%1").arg(number));
    const QFileInfoList byId =
        QDir(QStringLiteral("/dev/serial/by-id")).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);

    QStringList devices;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        // Unix names a device by its path; Windows by its COM name.
        const QString location = port.systemLocation().startsWith(u'/') ? port.systemLocation() : port.portName();
        if (!comLocations.contains(location))
            devices << stableName(location, byId);
    }
    devices.sort();
    return devices;
}
