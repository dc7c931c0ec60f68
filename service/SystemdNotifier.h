#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Tells systemd how the service is: ready once its start-up steps are done,
// alive at every turn of the watchdog timer, and a status line whenever it
// changes. The watchdog's pings come from the event loop's own timer, so a
// loop that hangs (a call that never returns, a handler that spins) stops
// them and systemd restarts the service. Without systemd (no NOTIFY_SOCKET)
// it does nothing.
class SystemdNotifier : public QObject {
    Q_OBJECT
public:
    using StatusLine = std::function<QString()>;

    explicit SystemdNotifier(StatusLine statusLine, QObject *parent = nullptr);

    void ready();
    void stopping();

private:
    void tick();
    bool notify(const QByteArray &state);

    StatusLine m_statusLine;
    qint64 m_watchdogUs = 0;
    QTimer m_timer;
    QString m_lastStatus;
};
