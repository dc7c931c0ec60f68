#pragma once

#include "agentkv/Config.h"
#include "agentkv/Worker.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace agentkv {

class DeadLetters;
class Health;
class LibraryLog;
class Spool;

// Delivers the spool on a thread of its own, oldest message first: by SMTP or
// into a Maildir, as the message's address type is configured now. A message
// is removed only once delivered. When a delivery fails, that delivery's
// later messages wait with it (they keep their order, and a server that is
// down is asked once, not once per message); it is tried again after a delay
// that doubles from retry_min_ms up to retry_max_ms. A message that can never
// be delivered goes to the dead letters.
class Sender {
public:
    Sender(const Config &config, Spool &spool, DeadLetters &deadLetters, Health &health, LibraryLog &log);
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    void wake();
    void cancelCurrent();
    // Cancels the delivery in flight and ends the thread without waiting for it.
    void requestStop() { m_worker.requestStop(); }

private:
    using Clock = Worker::Clock;
    struct Failing {
        int failures = 0;
        Clock::time_point due;
    };
    struct Attempt {
        std::string error;
        bool forGood = false;
    };
    // One look through the spool: the deliveries with messages in it, and
    // those whose messages wait behind one that failed.
    struct Pass {
        std::set<const DeliveryConfig *> waiting;
        std::set<const DeliveryConfig *> held;
    };

    Clock::time_point pass();
    // Whether the delivery's messages wait, in order, behind one that failed,
    // for the rest of the pass: its time may come while the pass goes on, but
    // the first of them goes first then.
    bool held(const DeliveryConfig *delivery, Pass &pass, Clock::time_point &next);
    void handle(const std::string &name, Pass &pass, Clock::time_point &next);
    Attempt deliver(const DeliveryConfig &delivery, const std::string &name, const std::string &envelopeTo,
        const std::string &message);
    void giveUp(const std::string &name, const std::string &message, const std::string &reason);
    Clock::duration delayAfter(int failures) const;
    void publishFailing();

    const Config &m_config;
    Spool &m_spool;
    DeadLetters &m_deadLetters;
    Health &m_health;
    LibraryLog &m_log;
    std::map<const DeliveryConfig *, Failing> m_failing;
    std::map<std::string, const DeliveryConfig *> m_routes;  // spool file name: its delivery, once read
    std::set<std::string> m_reported;                        // spool files whose lasting trouble is already in the log

    Worker m_worker;  // last: stops before the rest goes
};

}  // namespace agentkv
