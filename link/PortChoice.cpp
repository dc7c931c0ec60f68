/*
 * Builds the device list that a port chooser shows, and swaps the device part of a settings string
 * while keeping its mode. portChoices offers COM1 to COM4, then the present devices, then the
 * current one. It keeps one entry per device, matched the way choiceIndex compares, and only names
 * that fit before a mode.
 */
#include "link/PortChoice.h"

#include "link/LineAddress.h"
#include "platform/SerialDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

constexpr int ComChoices = 4;

bool printable(const QString &device)
{
    // Blanks and control characters are refused, and so is an empty name.
    for (const QChar c : device)
        if (c.isSpace() || !c.isPrint())
            return false;
    return !device.isEmpty();
}

// A network line's address holds colons of its own; a device's name cannot.
bool fitsBeforeMode(const QString &device)
{
    if (isNetworkDevice(device))
        return printable(device);
    for (const QChar c : device)
        if (c == u':' || c == u',' || c == u'=')
            return false;
    return printable(device);
}

// So "com2" matches the choice "COM2", while "/dev/ttyS0" and "/dev/TTYS0" stay different devices.
bool sameDevice(const QString &a, const QString &b)
{
    // COM names are not case-sensitive; paths are.
    return a.startsWith(u'/') ? a == b : a.compare(b, Qt::CaseInsensitive) == 0;
}

// Stable name of a device location: its /dev/serial/by-id link, if any.
QString stableName(const QString &location, const QFileInfoList &byId)
{
    // A link counts only when it resolves to the location itself. With no such link, or no by-id
    // entries at all, the location is kept as it is.
    for (const QFileInfo &link : byId)
        if (link.canonicalFilePath() == location)
            return link.absoluteFilePath();
    return location;
}

}  // namespace

QString portDevice(const QString &settings)
{
    return splitPortSettings(settings).device;
}

QString withPortDevice(const QString &settings, const QString &device)
{
    const PortSettingsParts parts = splitPortSettings(settings);
    // Without a mode, the device alone is the result; with one, "COM1:9600" and "COM3" give
    // "COM3:9600".
    return parts.mode ? device + u':' + *parts.mode : device;
}

QList<PortChoice> portChoices(const QString &currentDevice, const QStringList &presentDevices)
{
    QList<PortChoice> choices;
    const auto add = [&choices](const QString &caption, const QString &device) {
        if (fitsBeforeMode(device) && choiceIndex(choices, device) < 0)
            choices.append({caption, device});
    };
    for (int number = 1; number <= ComChoices; ++number)
        add(QStringLiteral("COM %1").arg(number), QStringLiteral("COM%1").arg(number));
    for (const QString &device : presentDevices)
        add(device, device);
    // The current device is added last, so it is skipped when it matches an earlier choice, in any
    // letter case for COM names.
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
        // Devices at the locations that COM1 to COM4 resolve to are left out, because the list
        // already offers them as COM 1 to COM 4.
        if (!comLocations.contains(location))
            devices << stableName(location, byId);
    }
    devices.sort();
    return devices;
}
