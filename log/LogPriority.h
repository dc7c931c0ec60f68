#pragma once

#include <QString>

// How a service manager's journal files a log line, by its prefix (syslog
// priorities): errors apart from notices of what works (again), and those
// apart from the traffic, so that "journalctl -p err" shows only errors.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

inline LogPriority priorityOfPrefix(const QString &prefix)
{
    if (prefix == QLatin1String("!Err"))
        return LogPriority::Error;
    if (prefix == QLatin1String("-OK-"))
        return LogPriority::Notice;
    return LogPriority::Info;
}
