#pragma once

#include "core/ExchangeRequest.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

class Clock;

// Recent read replies of the exchange, so a client repeating a read within
// the structure's lifetime is answered without the serial line. A fixed ring
// of slots allocated once; a request already held is replaced in place. A
// write the exchange accepted makes the reads of its record stale.
class ReplyCache {
public:
    // Requests and replies longer than this are not cached.
    static constexpr qsizetype MaxMessageLength = ExchangeRequest::MaxMessageLength;

    struct CacheEntry {
        QByteArray request;
        QByteArray reply;
        qint64 storedMs = 0;  // on the monotonic clock
        int lifetimeMs = 0;
    };

    // Slots that cannot be allocated, or a count below 1, leave no cache.
    ReplyCache(int maxCache, const Clock &clock);

    int capacity() const { return m_capacity; }
    int filled() const { return m_filled; }

    int FindCachedReply(QByteArrayView request, bool freshOnly) const;
    // Keeps a read's reply; a write answered with error code 0 instead
    // retires the replies of its structure and record.
    void StoreReply(QByteArrayView request, QByteArrayView reply);
    const CacheEntry &slot(int index) const { return m_slots[index]; }

private:
    void retireWrittenRecord(QByteArrayView write);

    const Clock &m_clock;
    std::unique_ptr<CacheEntry[]> m_slots;
    int m_capacity = 0;
    int m_next = 0;
    int m_filled = 0;
};
