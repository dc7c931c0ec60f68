/*
 * Tests ReplyCache, driven by a ManualClock so ages advance only when the test says so.
 * FindCachedReply returns a slot index or -1. With true, a stale entry gives -1; with false, the
 * same slot is still returned. The tests cover capacity from maxCache, lifetimes that depend on
 * the request, replacement in place, oldest-first eviction, requests and replies that are never
 * kept, clock steps, and writes retiring cached reads.
 */
#include "gateway/ReplyCache.h"
#include "support/ManualClock.h"
#include "support/Bytes.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ReplyCacheTest, NoSlotsMeansNoCache)
{
    ManualClock clock;
    // 0, a negative count and INT_MAX all give capacity 0, and a stored reply is then never found.
    for (const int maxCache : {0, -5, std::numeric_limits<int>::max()}) {
        ReplyCache cache(maxCache, clock);
        EXPECT_EQ(cache.capacity(), 0) << maxCache;
        cache.StoreReply(bytes({0, 1, 0}), bytes({0, 1, 0, 7}));
        EXPECT_EQ(cache.FindCachedReply(bytes({0, 1, 0}), false), -1);
    }
}

// Lifetime depends on the request, from 10 ms up to an hour. At lifetime minus 1 ms the entry is
// fresh, and at exactly its lifetime it is stale. The clock keeps advancing across cases, and each
// entry is stored at the current time.
TEST(ReplyCacheTest, AnswersWithinTheStructuresLifetime)
{
    ManualClock clock;
    ReplyCache cache(110, clock);
    const struct {
        QByteArray request;
        int lifetimeMs;
    } cases[] = {
        {bytes({0, 1, 2}), 2000},
        {bytes({0, 22, 0}), 300},
        {bytes({0, 0, 0}), 3600000},
        {bytes({0, 27, 0}), 10},
        {bytes({0}), 10},
    };
    for (const auto &c : cases) {
        cache.StoreReply(c.request, bytes({0, 9}));
        clock.advance(c.lifetimeMs - 1);
        const int fresh = cache.FindCachedReply(c.request, true);
        ASSERT_GE(fresh, 0) << c.request.toHex().toStdString();
        EXPECT_EQ(cache.slot(fresh).reply, bytes({0, 9}));
        clock.advance(1);
        EXPECT_EQ(cache.FindCachedReply(c.request, true), -1) << c.request.toHex().toStdString();
        EXPECT_EQ(cache.FindCachedReply(c.request, false), fresh);
    }
}

// With two slots, storing the same request again keeps filled at 1 and holds the newest reply. Two
// more requests then push out the oldest one, {0,1,0}.
TEST(ReplyCacheTest, SameRequestIsReplacedInPlaceAndAFullRingDropsTheOldest)
{
    ManualClock clock;
    ReplyCache cache(2, clock);
    cache.StoreReply(bytes({0, 1, 0}), bytes({0, 1, 0, 1}));
    cache.StoreReply(bytes({0, 1, 0}), bytes({0, 1, 0, 2}));
    EXPECT_EQ(cache.filled(), 1);
    EXPECT_EQ(cache.slot(cache.FindCachedReply(bytes({0, 1, 0}), true)).reply, bytes({0, 1, 0, 2}));

    cache.StoreReply(bytes({0, 2, 0}), bytes({0, 2, 0}));
    cache.StoreReply(bytes({0, 3, 0}), bytes({0, 3, 0}));
    EXPECT_EQ(cache.filled(), 2);
    EXPECT_EQ(cache.FindCachedReply(bytes({0, 1, 0}), false), -1);
    EXPECT_GE(cache.FindCachedReply(bytes({0, 2, 0}), false), 0);
    EXPECT_GE(cache.FindCachedReply(bytes({0, 3, 0}), false), 0);
}

// A request starting with 1, a 300-byte reply and an empty request are all left out, so filled
// stays 0.
TEST(ReplyCacheTest, KeepsOnlyWholeReadsItCanHold)
{
    ManualClock clock;
    ReplyCache cache(10, clock);
    cache.StoreReply(bytes({1, 17, 0, 1}), bytes({0, 17, 0}));
    cache.StoreReply(bytes({0, 2, 0}), QByteArray(300, '\0'));
    cache.StoreReply(QByteArray(), bytes({0}));
    EXPECT_EQ(cache.filled(), 0);

    // A request is matched whole: a shorter one asks something else.
    cache.StoreReply(bytes({0, 2, 5}), bytes({0, 2, 5, 1}));
    EXPECT_EQ(cache.FindCachedReply(bytes({0, 2}), true), -1);
    EXPECT_EQ(cache.FindCachedReply(bytes({0, 2, 5, 0}), true), -1);
    EXPECT_GE(cache.FindCachedReply(bytes({0, 2, 5}), true), 0);
}

// The two set() calls jump the time of day without ageing the entry. Only advance counts: 59999 ms
// leaves it fresh, and one more millisecond, 60000 ms in all, makes it stale.
TEST(ReplyCacheTest, AgesIgnoreStepsOfTheTimeOfDay)
{
    ManualClock clock;
    ReplyCache cache(10, clock);
    cache.StoreReply(bytes({0, 2, 5}), bytes({0, 2, 5, 1}));
    clock.set(clock.now().addSecs(-3600));
    clock.advance(59999);
    EXPECT_GE(cache.FindCachedReply(bytes({0, 2, 5}), true), 0) << "stepped back";
    clock.set(clock.now().addDays(1));
    EXPECT_GE(cache.FindCachedReply(bytes({0, 2, 5}), true), 0) << "stepped forward";
    clock.advance(1);
    EXPECT_EQ(cache.FindCachedReply(bytes({0, 2, 5}), true), -1);
}

// A write reply starting with 0 retires the cached reads of the same structure and record
// ({0,2,5}), and the whole-structure read {0,2}. Neighbours {0,2,6} and {0,3,5} stay fresh. A
// refused or missing reply retires nothing. A write naming only a structure retires every read of
// it, and a write with no structure retires nothing.
TEST(ReplyCacheTest, AnAcceptedWriteRetiresTheReadsOfItsRecord)
{
    const QByteArray reads[] = {bytes({0, 2, 5}), bytes({0, 2, 6}), bytes({0, 3, 5}), bytes({0, 2})};
    const struct {
        const char *what;
        QByteArray write;
        QByteArray reply;
        QList<bool> stillFresh;  // per read above
    } cases[] = {
        {"accepted", bytes({1, 2, 5, 9}), bytes({0, 2, 5}), {false, true, true, false}},
        {"refused", bytes({1, 2, 5, 9}), bytes({4, 2, 5}), {true, true, true, true}},
        {"no reply", bytes({1, 2, 5, 9}), QByteArray(), {true, true, true, true}},
        {"whole structure", bytes({1, 2}), bytes({0, 2}), {false, false, true, false}},
        {"no structure", bytes({1}), bytes({0}), {true, true, true, true}},
    };
    for (const auto &c : cases) {
        ManualClock clock;
        ReplyCache cache(10, clock);
        for (const QByteArray &read : reads)
            cache.StoreReply(read, read + bytes({7}));
        cache.StoreReply(c.write, c.reply);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(cache.FindCachedReply(reads[k], true) >= 0, c.stillFresh[k]) << c.what << " read " << k;
        // A retired slot is reused in place by the next reply to its read.
        cache.StoreReply(reads[0], bytes({0, 2, 5, 8}));
        // Still 4: the write itself takes no slot, and reads[0] reuses its own slot instead of
        // adding a fifth.
        EXPECT_EQ(cache.filled(), 4) << c.what;
        EXPECT_EQ(cache.slot(cache.FindCachedReply(reads[0], true)).reply, bytes({0, 2, 5, 8})) << c.what;
    }
}

}  // namespace
