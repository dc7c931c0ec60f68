#pragma once

#include "log/LogEvent.h"

#include <QHash>
#include <QString>

class Clock;
class LogSink;

// "!Err" lines for refused connections, at most one a minute per address:
// a scan or a client that reconnects in a loop must not push everything
// else out of the 500-line log.
class RefusalLog {
public:
    static constexpr qint64 QuietMs = 60'000;
    // Addresses remembered at most; a scan from more addresses than this
    // forgets the oldest first.
    static constexpr qsizetype MaxRemembered = 4096;

    RefusalLog(LogSink &log, const Clock &clock);

    // The refusal's event, its first parameter the address refused.
    void refused(const QString &address, const LogEvent &refusal);

private:
    void forgetQuietAddresses(qint64 now);

    LogSink &m_log;
    const Clock &m_clock;
    QHash<QString, qint64> m_lastLogged;  // address → monotonic ms
};
