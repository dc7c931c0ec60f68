/*
 * Holds the one health record that StavKnihovny reports, behind a mutex. Each event method takes
 * the lock, overwrites only the fields it owns and leaves the rest, and fill copies the whole
 * record out. Texts are converted to CP1250 before the lock is taken, so the conversion never
 * lengthens a reader's wait. starting clears everything, so a restart does not report the previous
 * run's figures.
 */
#include "agentkv/Health.h"

#include "agentkv/Text.h"

#include <chrono>

namespace agentkv {

std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Health::Health()
{
    starting();
}

void Health::starting()
{
    std::lock_guard lock(m_mutex);
    m_record = AgentKvHealth{};
    // -1 marks counts not yet known, as opposed to a real zero; backendReachable likewise stays
    // unknown until the first scan ends.
    m_record.spoolWaiting = -1;
    m_record.deadLetters = -1;
    m_record.backendReachable = AGENTKV_UNKNOWN;
}

void Health::initFailed(const std::string &reason)
{
    const std::string text = cp1250FromUtf8(reason);  // as the agent reads texts
    std::lock_guard lock(m_mutex);
    copyField(m_record.initError, text);
}

void Health::spoolBacklog(std::int32_t waiting, std::int64_t oldestSince)
{
    std::lock_guard lock(m_mutex);
    m_record.spoolWaiting = waiting;
    // With nothing waiting there is no oldest message, so the time is zeroed: spoolBacklog(0,
    // 1700000000) records 0.
    m_record.oldestWaitingSince = waiting > 0 ? oldestSince : 0;
}

void Health::deadLetters(std::int32_t count)
{
    std::lock_guard lock(m_mutex);
    m_record.deadLetters = count;
}

void Health::deliveryFailed(const std::string &reason)
{
    const std::string text = cp1250FromUtf8(reason);
    std::lock_guard lock(m_mutex);
    m_record.deliveryFailing = 1;
    copyField(m_record.lastDeliveryError, text);
    m_record.lastDeliveryErrorAt = secondsNow();
}

void Health::delivered()
{
    std::lock_guard lock(m_mutex);
    m_record.lastDeliveryAt = secondsNow();
}

void Health::deliveryFailing(bool failing)
{
    std::lock_guard lock(m_mutex);
    m_record.deliveryFailing = failing ? 1 : 0;
}

void Health::scanEnded(bool everyMailboxRead, const std::string &error, std::int32_t milliseconds)
{
    // A scan that read every mailbox copies an empty text into scanError, which clears the
    // previous pass's error.
    const std::string text = everyMailboxRead ? std::string() : cp1250FromUtf8(error);
    std::lock_guard lock(m_mutex);
    m_record.backendReachable = everyMailboxRead ? 1 : 0;
    m_record.lastScanAt = secondsNow();
    m_record.lastScanMs = milliseconds;
    copyField(m_record.scanError, text);
}

void Health::fill(AgentKvHealth &record) const
{
    std::lock_guard lock(m_mutex);
    // Assigning the whole record would overwrite the caller's structSize, so it is saved and put
    // back.
    const std::uint32_t size = record.structSize;
    record = m_record;
    record.structSize = size;
}

}  // namespace agentkv
