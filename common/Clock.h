#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// The one place the agent reads the time, so tests can set it: the time of
// day for the log, and a monotonic count of milliseconds for ages and
// time-outs, which a step of the system clock (NTP, a hand) does not move.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds since some fixed moment; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;
};

// Local time, read several times for each client request on a busy agent:
// the offset from UTC is looked up once a minute (offsets change only on
// whole minutes), not at every reading.
class SystemClock final : public Clock {
public:
    SystemClock() { m_started.start(); }
    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
    mutable qint64 m_offsetMinute = -1;
    mutable int m_offsetSeconds = 0;
};
