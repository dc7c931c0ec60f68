#pragma once

#include "status/ConsoleSnapshot.h"
#include "status/LogRing.h"

#include <QByteArray>

#include <memory>
#include <optional>

// A snapshot as the HTTP side serves it: each of its forms is made once,
// when first asked, and shared by every response that sends it.
class PublishedSnapshot {
public:
    explicit PublishedSnapshot(ConsoleSnapshot snapshot)
        : m_snapshot(std::move(snapshot))
    {
    }

    const ConsoleSnapshot &snapshot() const { return m_snapshot; }
    const QByteArray &statusJson() const;
    const QByteArray &prometheusText() const;
    const QByteArray &consoleJson() const;
    // The console's data as one server-sent event named "state".
    const QByteArray &stateEvent() const;

private:
    const ConsoleSnapshot m_snapshot;
    mutable std::optional<QByteArray> m_statusJson;
    mutable std::optional<QByteArray> m_prometheusText;
    mutable std::optional<QByteArray> m_consoleJson;
    mutable std::optional<QByteArray> m_stateEvent;
};

// What the engine hands the HTTP side: the newest log lines as they are
// written, and a snapshot of everything else whenever it changed.
class ConsoleFeed {
public:
    ConsoleFeed(int logLines, QByteArray run);

    LogRing &log() { return m_log; }
    const LogRing &log() const { return m_log; }

    // False when it equals the one published last: nothing is new.
    bool publish(ConsoleSnapshot snapshot);
    // Null until the first publish.
    std::shared_ptr<const PublishedSnapshot> snapshot() const { return m_snapshot; }
    // Counts the snapshots that differed from the one before.
    qint64 generation() const { return m_generation; }

private:
    LogRing m_log;
    std::shared_ptr<const PublishedSnapshot> m_snapshot;
    qint64 m_generation = 0;
};
