#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class Clock;
class UserNotifier;

// What the agent takes from its surroundings. The programs set the file and
// the log (ProgramStart); tests set their own file, port and clock.
struct AgentEnvironment {
    static constexpr quint16 ProductPort = 1234;

    QString iniPath;
    quint16 listenPort = ProductPort;
    const Clock *clock = nullptr;      // none: the system clock
    UserNotifier *notifier = nullptr;  // none: the log carries warnings and errors
    bool mirrorLogToStderr = false;
    // Mirrored lines start with their journal priority ("<3>" for "!Err").
    bool journalPriorities = false;
    // The mail system's interface library; empty: by its bare name, beside
    // the executable first.
    QString mailLibrary;
    // Replaces the key StatusPort and turns the endpoint on (tests ask for
    // port 0, any free one).
    std::optional<quint16> statusPort;
    // First pause before a lost or unopened serial port, or a listening
    // socket that could not be opened, is tried again.
    int retryFirstMs = 1000;
    // Descriptors the process may hold (its soft limit); 0: as the system says.
    qint64 descriptorLimit = 0;
    // A service started without usable settings opens nothing (its gateway
    // would be open to all); the window runs on the defaults instead.
    bool refuseUnusableSettings = false;

    // The window's Agent.ini: beside the executable, named after it.
    static QString iniNamedAfter(const QString &executablePath);
};
