#pragma once

#include "common/Clock.h"

// A clock that stands still until the test moves it. advance() lets time
// pass on both clocks; set() and setTime() step the time of day only, as a
// time server or a hand setting the system clock would.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(14, 5, 9, 372)))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    void set(const QDateTime &now) { m_now = now; }
    void setTime(const QTime &time) { m_now.setTime(time); }
    void advance(qint64 milliseconds)
    {
        m_now = m_now.addMSecs(milliseconds);
        m_monotonicMs += milliseconds;
    }

private:
    QDateTime m_now;
    qint64 m_monotonicMs = 5'000'000;  // a machine that has been up a while
};
