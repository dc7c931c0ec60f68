#pragma once

#include "agentkv/Config.h"
#include "agentkv/Worker.h"

#include <chrono>
#include <map>
#include <string>

namespace agentkv {

class LibraryLog;
class Spool;

// Delivers the spool on a thread of its own, oldest message first: by SMTP or
// into a Maildir, as the message's address type is configured. A message is
// removed only once delivered; a failure is retried after a delay that
// doubles from retry_min_ms up to retry_max_ms.
class Sender {
public:
    Sender(const Config &config, Spool &spool, LibraryLog &log);
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    void wake();
    void cancelCurrent();

private:
    using Clock = Worker::Clock;
    struct Retry {
        int failures = 0;
        Clock::time_point due;
    };

    Clock::time_point pass();
    std::string deliver(const std::string &message);
    Clock::duration delayAfter(int failures) const;

    const Config &m_config;
    Spool &m_spool;
    LibraryLog &m_log;
    std::map<std::string, Retry> m_retries;  // by spool file name

    Worker m_worker;  // last: stops before the rest goes
};

}  // namespace agentkv
