#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Brings back what failed to open or was lost: the serial port (adapter
// unplugged, terminal hung up, a terminal server's connection refused or
// lost), a listening socket whose address is not up
// yet or whose port is taken. It tries again after a pause that doubles from
// the first to the longest, and quietly, so a device gone for days does not
// fill the log. The pause starts short again only once what was opened has
// proved itself (for the serial port, a packet arrived): a device that opens
// and fails at once keeps the long pause.
class Reopener : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LongestPauseMs = 30000;

    // tryOpen: opens it, true on success.
    explicit Reopener(std::function<bool()> tryOpen, int firstPauseMs = FirstPauseMs,
        int longestPauseMs = LongestPauseMs, QObject *parent = nullptr);

    // It is down: keep trying until it opens or stop() is called.
    void keepTrying();
    // What was reopened works: the next loss is tried again soon.
    void proven() { m_pauseMs = m_firstPauseMs; }
    void stop();
    bool trying() const { return m_timer.isActive(); }
    int nextPauseMs() const { return m_pauseMs; }

private:
    void tryAgain();

    std::function<bool()> m_tryOpen;
    const int m_firstPauseMs;
    const int m_longestPauseMs;
    int m_pauseMs;
    QTimer m_timer;
};
