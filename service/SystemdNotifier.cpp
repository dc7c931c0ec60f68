/*
 * Reports readiness, watchdog pings and status changes to systemd through sd_notify, driven by one
 * QTimer. The timer starts only when the READY message is accepted, so without systemd no ticks
 * happen. Each tick sends WATCHDOG=1 when a watchdog is set, and STATUS= only when the text has
 * changed since the last one sent. Built without AGENT_HAVE_SYSTEMD, every notify returns false.
 */
#include "service/SystemdNotifier.h"

#include <QtGlobal>

#ifdef AGENT_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include <algorithm>

namespace {

// Without a watchdog the status line is still kept current this often.
constexpr int StatusRefreshMs = 2000;

}  // namespace

SystemdNotifier::SystemdNotifier(StatusLine statusLine, QObject *parent)
    : QObject(parent)
    , m_statusLine(std::move(statusLine))
{
#ifdef AGENT_HAVE_SYSTEMD
    uint64_t watchdogUs = 0;
    // A positive result means systemd set a watchdog for this process; watchdogUs is then its
    // interval in microseconds.
    if (sd_watchdog_enabled(0, &watchdogUs) > 0)
        m_watchdogUs = qint64(watchdogUs);
#endif
    // Twice per interval, as systemd advises: one late turn is no alarm.
    m_timer.setInterval(
        m_watchdogUs > 0 ? int(std::clamp<qint64>(m_watchdogUs / 2000, 1, StatusRefreshMs)) : StatusRefreshMs);
    // Dividing microseconds by 2000 gives half the interval in milliseconds: a 3 s watchdog gives
    // 1500 ms, and a 10 s one gives 5000, which the clamp cuts to 2000.
    connect(&m_timer, &QTimer::timeout, this, &SystemdNotifier::tick);
}

void SystemdNotifier::ready()
{
    m_lastStatus = m_statusLine();
    // m_lastStatus is set before sending, so the first tick sends STATUS again only if the text
    // has changed since then.
    if (notify("READY=1\nSTATUS=" + m_lastStatus.toUtf8()))
        m_timer.start();
}

void SystemdNotifier::stopping()
{
    m_timer.stop();
    notify("STOPPING=1\nSTATUS=Ukončování");
}

void SystemdNotifier::tick()
{
    QByteArray state;
    if (m_watchdogUs > 0)
        state = "WATCHDOG=1";
    const QString status = m_statusLine();
    if (status != m_lastStatus) {
        m_lastStatus = status;
        // The line feed goes in only when a WATCHDOG=1 line comes before the status.
        state += (state.isEmpty() ? "" : "\n") + QByteArray("STATUS=") + status.toUtf8();
    }
    if (!state.isEmpty())
        notify(state);
}

bool SystemdNotifier::notify(const QByteArray &state)
{
#ifdef AGENT_HAVE_SYSTEMD
    return sd_notify(0, state.constData()) > 0;
#else
    Q_UNUSED(state);
    return false;
#endif
}
