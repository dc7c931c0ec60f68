#pragma once

#include <QByteArray>

#include <optional>

class ConsoleFeed;

// One browser's stream of server-sent events: the log lines it lacks, one
// event each with its id, and the newest snapshot whenever it changed. The
// stream is made from the feed as the connection can take it, never queued
// ahead: a browser that reads slowly skips the snapshots it missed and, once
// more lines were written than the ring holds, the lines it missed; its
// memory is one pending event.
class EventStream {
public:
    // A comment line keeps a quiet stream's connection in use and lets a
    // dead one be found.
    static constexpr qint64 HeartbeatMs = 15'000;
    // How long the browser waits before it connects again.
    static constexpr int RetryMs = 2'000;
    // The snapshot changes with every reply of the exchange; a browser
    // gets the newest at most this often.
    static constexpr qint64 StateIntervalMs = 1'000;

    // lastEventId: the browser's Last-Event-ID header ("RUN-NUMBER"), empty
    // on a first connection. An id of another run, or one the ring cannot
    // continue, starts the stream with an event "reset" and the whole ring.
    EventStream(const ConsoleFeed &feed, QByteArrayView lastEventId, qint64 nowMs);

    // Copies at most max bytes of what the browser lacks into buffer;
    // returns how many, 0 when it has everything.
    qsizetype fill(char *buffer, qsizetype max, qint64 nowMs);

private:
    // The next whole event to send, or empty.
    QByteArray nextEvent(qint64 nowMs);

    const ConsoleFeed &m_feed;
    QByteArray m_opening;
    qint64 m_nextLine = 0;
    qint64 m_generationSent = -1;
    std::optional<qint64> m_stateSentMs;
    qint64 m_lastSentMs;
    QByteArray m_pending;
    qsizetype m_pendingOffset = 0;
};
