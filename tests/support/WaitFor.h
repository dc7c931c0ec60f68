#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// How long a test waits for something that must happen. Generous, so that
// a test decides on what happens and not on how fast: a busy machine only
// makes a passing test slower; the full wait is spent only on a failure.
constexpr int TestPatienceMs = 60000;

// Runs the event loop until the condition holds or the time is up; returns
// whether it holds. Tests wait for events this way and never sleep.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = TestPatienceMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;  // makes the loop return now and then to check the condition
    wake.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
