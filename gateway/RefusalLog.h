#pragma once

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

    // The reason of a refusal by the allow-list.
    static inline const QString AddressNotAllowed = QStringLiteral("adresa není povolena");

    // service names what was refused in the line: "TCP/IP", "HTTP".
    RefusalLog(LogSink &log, const Clock &clock, const QString &service = QStringLiteral("TCP/IP"));

    void refused(const QString &address, const QString &reason);

private:
    void forgetQuietAddresses(qint64 now);

    LogSink &m_log;
    const Clock &m_clock;
    const QString m_service;
    QHash<QString, qint64> m_lastLogged;  // address → monotonic ms
};
