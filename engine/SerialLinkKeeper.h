#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Brings a serial port back that failed to open or was lost (adapter
// unplugged, terminal hung up): tries again after a pause that doubles from
// the first to the longest, and quietly, so a device gone for days does not
// fill the log.
class SerialLinkKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LongestPauseMs = 30000;

    // tryOpen: opens the port, true on success.
    explicit SerialLinkKeeper(std::function<bool()> tryOpen, int firstPauseMs = FirstPauseMs,
                              int longestPauseMs = LongestPauseMs, QObject *parent = nullptr);

    // The port is down: keep trying until it opens or stop() is called.
    void keepTrying();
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
