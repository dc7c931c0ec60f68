/*
 * Produces one browser's server-sent events from the shared feed, only as fast as the caller's
 * buffer has room. The constructor picks where the log resumes from the Last-Event-ID. Each
 * nextEvent call then chooses, in order, the opening text, a changed snapshot, the next held line
 * or a heartbeat. fill keeps a partly copied event for its next call.
 */
#include "status/EventStream.h"

#include "status/ConsoleFeed.h"

#include <algorithm>
#include <cstring>

EventStream::EventStream(const ConsoleFeed &feed, QByteArrayView lastEventId, qint64 nowMs)
    : m_feed(feed)
    , m_opening("retry: " + QByteArray::number(RetryMs) + "\n\n")
    , m_lastSentMs(nowMs)
{
    const LogRing &log = feed.log();
    m_nextLine = log.firstNumber();
    if (lastEventId.isEmpty())
        return;
    const qsizetype dash = lastEventId.lastIndexOf('-');
    bool isNumber = false;
    // For "R-7", dash is 1, last is 7 and the run compared is "R"; an id with no dash or no number
    // never continues.
    const qint64 last = dash < 0 ? -1 : lastEventId.sliced(dash + 1).toLongLong(&isNumber);
    const bool continues = isNumber && lastEventId.first(std::max<qsizetype>(dash, 0)) == log.run() &&
                           last >= log.firstNumber() - 1 && last < log.nextNumber();
    if (continues)
        m_nextLine = last + 1;
    else
        m_opening += "event: reset\ndata: \n\n";
}

QByteArray EventStream::nextEvent(qint64 nowMs)
{
    if (!m_opening.isEmpty())
        return std::exchange(m_opening, {});
    const auto snapshot = m_feed.snapshot();
    // A changed snapshot goes ahead of log lines, but at most once per StateIntervalMs; lines flow
    // in between.
    if (snapshot && m_feed.generation() != m_generationSent &&
        (!m_stateSentMs || nowMs - *m_stateSentMs >= StateIntervalMs)) {
        m_generationSent = m_feed.generation();
        m_stateSentMs = nowMs;
        return snapshot->stateEvent();
    }
    const LogRing &log = m_feed.log();
    // Lines the ring dropped while the browser lagged are skipped.
    m_nextLine = std::max(m_nextLine, log.firstNumber());
    if (m_nextLine < log.nextNumber())
        return log.event(m_nextLine++);
    if (nowMs - m_lastSentMs >= HeartbeatMs) {
        m_lastSentMs = nowMs;
        return QByteArrayLiteral(":\n\n");
    }
    return {};
}

qsizetype EventStream::fill(char *buffer, qsizetype max, qint64 nowMs)
{
    qsizetype written = 0;
    while (written < max) {
        if (m_pendingOffset >= m_pending.size()) {
            m_pending = nextEvent(nowMs);
            m_pendingOffset = 0;
            if (m_pending.isEmpty())
                break;
        }
        const qsizetype part = std::min(max - written, m_pending.size() - m_pendingOffset);
        std::memcpy(buffer + written, m_pending.constData() + m_pendingOffset, size_t(part));
        written += part;
        m_pendingOffset += part;
    }
    if (written > 0)
        m_lastSentMs = nowMs;
    return written;
}
