/*
 * Rate-limits refusal log lines per address. An event is logged only when its address was not
 * logged within QuietMs, and each logged address is remembered with its monotonic time until the
 * table is trimmed.
 */
#include "gateway/RefusalLog.h"

#include "common/Clock.h"
#include "log/LogSink.h"

#include <algorithm>

RefusalLog::RefusalLog(LogSink &log, const Clock &clock)
    : m_log(log)
    , m_clock(clock)
{
}

void RefusalLog::refused(const QString &address, const LogEvent &refusal)
{
    const qint64 now = m_clock.monotonicMs();
    const auto last = m_lastLogged.constFind(address);
    if (last != m_lastLogged.cend() && now - *last < QuietMs)
        return;
    // Trimming before the insert keeps the table at MaxRemembered entries at most.
    if (m_lastLogged.size() >= MaxRemembered)
        forgetQuietAddresses(now);
    m_lastLogged.insert(address, now);
    m_log.WriteLog(refusal);
}

void RefusalLog::forgetQuietAddresses(qint64 now)
{
    m_lastLogged.removeIf([now](const auto &entry) { return now - entry.value() >= QuietMs; });
    if (m_lastLogged.size() < MaxRemembered)
        return;
    const auto oldest = std::min_element(m_lastLogged.begin(), m_lastLogged.end());
    m_lastLogged.erase(oldest);
}
