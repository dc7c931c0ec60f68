/*
 * Makes each served form of a snapshot once, on first request, and replaces the feed's snapshot
 * only with one that differs. The snapshot is shared as a pointer to const, so its caches are
 * mutable.
 */
#include "status/ConsoleFeed.h"

#include "status/ConsoleFormat.h"
#include "status/StatusFormat.h"

namespace {

const QByteArray &made(std::optional<QByteArray> &cache, const auto &make)
{
    // Filled once; later calls return the same bytes.
    if (!cache)
        cache = make();
    return *cache;
}

}  // namespace

const QByteArray &PublishedSnapshot::statusJson() const
{
    return made(m_statusJson, [this]() { return ::statusJson(m_snapshot.figures); });
}

const QByteArray &PublishedSnapshot::prometheusText() const
{
    return made(m_prometheusText, [this]() { return ::prometheusText(m_snapshot.figures); });
}

const QByteArray &PublishedSnapshot::consoleJson() const
{
    return made(m_consoleJson, [this]() { return ::consoleJson(m_snapshot); });
}

const QByteArray &PublishedSnapshot::stateEvent() const
{
    // Compact JSON holds no line break, so it is one data line.
    return made(m_stateEvent, [this]() { return "event: state\ndata: " + consoleJson() + "\n\n"; });
}

ConsoleFeed::ConsoleFeed(int logLines, QByteArray run)
    : m_log(logLines, std::move(run))
{
}

bool ConsoleFeed::publish(ConsoleSnapshot snapshot)
{
    // An equal snapshot keeps the old object, its made forms and the generation unchanged.
    if (m_snapshot && m_snapshot->snapshot() == snapshot)
        return false;
    m_snapshot = std::make_shared<const PublishedSnapshot>(std::move(snapshot));
    ++m_generation;
    return true;
}
