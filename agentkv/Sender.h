#pragma once

#include "agentkv/Config.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
    using Clock = std::chrono::steady_clock;
    struct Retry {
        int failures = 0;
        Clock::time_point due;
    };

    void run();
    Clock::time_point pass();
    std::string deliver(const std::string &message);
    Clock::duration delayAfter(int failures) const;

    const Config &m_config;
    Spool &m_spool;
    LibraryLog &m_log;
    std::map<std::string, Retry> m_retries;  // by spool file name

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_woken = true;  // the spool may hold messages from before a restart
    std::atomic<bool> m_cancelled{false};
    std::thread m_thread;  // last: starts when everything else is ready
};

}  // namespace agentkv
