#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class Clock;
class UserNotifier;

// What the agent takes from its surroundings. The program runs with the
// defaults of forExecutable(); tests set their own file, port and clock.
struct AgentEnvironment {
    static constexpr quint16 ProductPort = 1234;

    QString iniPath;
    quint16 listenPort = ProductPort;
    const Clock *clock = nullptr;      // none: the system clock
    UserNotifier *notifier = nullptr;  // none: the log carries warnings and errors
    bool mirrorLogToStderr = false;
    // The mail system's interface library; empty: by its bare name, beside
    // the executable first.
    QString mailLibrary;
    // Replaces the key StatusPort and turns the endpoint on (tests ask for
    // port 0, any free one).
    std::optional<quint16> statusPort;
    // First pause before a lost or unopened serial port is tried again.
    int serialRetryFirstMs = 1000;

    // Agent.ini beside the executable, named after it.
    static AgentEnvironment forExecutable(const QString &executablePath);
};
