#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A private X server (Xvfb) with a notification area host (trayer) for the
// life of the object, started before the application object so that Qt
// connects to it. DISPLAY points to it while it runs.
class XSession {
public:
    enum class Windows { Bare, Managed };
    // Managed adds a window manager (openbox), whose frames show the captions.
    explicit XSession(Windows windows = Windows::Bare);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool ready() const { return m_whyNot.isEmpty(); }
    // Why the session could not start; empty when it runs.
    const QString &whyNot() const { return m_whyNot; }

    // Runs xdotool with these arguments on the session; true on success.
    static bool xdotool(const QStringList &arguments);

private:
    bool startServer(const QString &xvfb);
    void startTrayHost(const QString &trayer);

    pid_t m_server = -1;
    pid_t m_trayHost = -1;
    pid_t m_windowManager = -1;
    QString m_whyNot;
};
