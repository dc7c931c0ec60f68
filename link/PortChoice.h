#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Choosing the serial device of a settings string "device:mode". Only the
// device part is ever replaced; the mode stays as written, so a device path
// such as "/dev/ttyUSB0" is never cut into. A network line
// ("rfc2217://ts1:4001:9600,N,8,1") is a device part of its own, up to the
// colon after its port (link/LineAddress.h).

struct PortChoice {
    QString caption;  // as the list shows it: "COM 2", "/dev/serial/by-id/…"
    QString device;   // as the settings string names it: "COM2", a path
};

// The device part: the text before the first colon (a network line's
// address whole), or all of it.
QString portDevice(const QString &settings);
// The settings string with its device part replaced.
QString withPortDevice(const QString &settings, const QString &device);

// "COM 1" to "COM 4", then the serial devices present, then the current
// device when it is none of those, so the list always offers what is set
// (a network line as it is written). A name that could not stand before the
// mode of a settings string (a colon, a comma, blanks or control characters
// in a device's name) is left out.
QList<PortChoice> portChoices(const QString &currentDevice, const QStringList &presentDevices);
// The position of the device in the choices, or -1.
int choiceIndex(const QList<PortChoice> &choices, const QString &device);

// The serial devices of this system, by their stable names where the system
// gives them (/dev/serial/by-id), COM1 to COM4 left out.
QStringList presentSerialDevices();
