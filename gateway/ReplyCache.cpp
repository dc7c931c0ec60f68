/*
 * Keeps read replies in a ring of slots filled from index 0 upward, so the first m_filled slots
 * are always the used ones. StoreReply puts a read into the next slot, or over a slot with the
 * same request. FindCachedReply looks newest first. An accepted write zeroes the lifetime of
 * matching reads, so only lookups that accept stale entries still find them.
 */
#include "gateway/ReplyCache.h"

#include "common/Clock.h"
#include "data/ExchangeTables.h"

#include <new>
#include <optional>

ReplyCache::ReplyCache(int maxCache, const Clock &clock)
    : m_clock(clock)
{
    if (maxCache <= 0)
        return;
    m_slots.reset(new (std::nothrow) CacheEntry[static_cast<size_t>(maxCache)]);
    if (m_slots)
        m_capacity = maxCache;
}

int ReplyCache::FindCachedReply(QByteArrayView request, bool freshOnly) const
{
    if (m_filled == 0)
        return -1;
    const qint64 now = m_clock.monotonicMs();
    const int count = capacity();
    // Walks backwards from m_next, newest first: with 4 slots all filled and m_next at 1, it
    // visits 0, 3, 2, 1.
    for (int visited = 0, index = m_next; visited < m_filled; ++visited) {
        index = (index - 1 + count) % count;
        const CacheEntry &entry = m_slots[index];
        if (freshOnly && now - entry.storedMs >= entry.lifetimeMs)
            continue;
        // The whole request must match: a shorter request is another question.
        if (entry.request == request)
            return index;
    }
    return -1;
}

void ReplyCache::StoreReply(QByteArrayView request, QByteArrayView reply)
{
    if (capacity() == 0 || request.isEmpty())
        return;
    // A first reply byte of 0 is the exchange's error code for an accepted write.
    if (request[0] == Exchange::CmdWrite && !reply.isEmpty() && reply[0] == 0) {
        retireWrittenRecord(request);
        return;
    }
    if (request[0] != Exchange::CmdRead)
        return;
    if (request.size() > MaxMessageLength || reply.size() > MaxMessageLength)
        return;
    // A slot with the same request, stale or not, is overwritten, so a request never holds two
    // slots.
    int index = FindCachedReply(request, false);
    if (index < 0) {
        index = m_next;
        m_next = (m_next + 1) % capacity();
        if (m_filled < capacity())
            ++m_filled;
    }
    CacheEntry &entry = m_slots[index];
    entry.request = request.toByteArray();
    entry.reply = reply.toByteArray();
    entry.lifetimeMs = request.size() > 1 ? Exchange::structureLifetimeMs(static_cast<std::uint8_t>(request[1]))
                                          : Exchange::UnknownStructureLifetimeMs;
    entry.storedMs = m_clock.monotonicMs();
}

void ReplyCache::retireWrittenRecord(QByteArrayView write)
{
    if (write.size() < 2)
        return;
    const char structure = write[1];
    const std::optional<char> record = write.size() > 2 ? std::optional<char>(write[2]) : std::nullopt;
    for (int index = 0; index < m_filled; ++index) {
        CacheEntry &entry = m_slots[index];
        // A read that names no record, or a write that names none, may cover the written one.
        const bool sameRecord = !record || entry.request.size() < 3 || entry.request[2] == *record;
        // A lifetime of 0 makes the entry stale for every fresh-only lookup, since now minus
        // storedMs on the monotonic clock is never below 0.
        if (entry.request.size() >= 2 && entry.request[1] == structure && sameRecord)
            entry.lifetimeMs = 0;
    }
}
