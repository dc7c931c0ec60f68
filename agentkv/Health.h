#pragma once

#include "mail602/AgentKvAbi.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace agentkv {

// What StavKnihovny reports, kept up to date by the entry points and the
// library's threads as things happen. Reading it takes one short lock and
// never waits on the disk, the network or another entry point.
class Health {
public:
    Health();

    // A new start: the last one's figures no longer hold.
    void starting();
    void initFailed(const std::string &reason);

    void spoolBacklog(std::int32_t waiting, std::int64_t oldestSince);
    void deadLetters(std::int32_t count);
    void deliveryFailed(const std::string &reason);
    void delivered();
    // Whether some delivery is failing now; a success of one clears it only
    // when no other is.
    void deliveryFailing(bool failing);
    void scanEnded(bool everyMailboxRead, const std::string &error, std::int32_t milliseconds);

    // The whole record; structSize is left as the caller set it.
    void fill(AgentKvHealth &record) const;

private:
    mutable std::mutex m_mutex;
    AgentKvHealth m_record{};
};

// Seconds since 1970, as the record counts time.
std::int64_t secondsNow();

}  // namespace agentkv
