#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Brings a serial port back that failed to open or was lost (adapter
// unplugged, terminal hung up): tries again after a pause that doubles from
// the first to the longest, and quietly, so a device gone for days does not
// fill the log. The pause starts short again only once the link has proved
// itself (a packet arrived): a device that opens and fails at once keeps
// the long pause.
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
    // A packet arrived on the reopened port: the next loss is tried again soon.
    void linkProven() { m_pauseMs = m_firstPauseMs; }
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
