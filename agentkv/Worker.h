#pragma once

#include "agentkv/Cancellation.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace agentkv {

// A thread of the library's own that runs one step again and again: at once,
// then when the time the step returned comes or when woken, until stopped. A
// cancel makes the step in flight give up (its transfers end at once); it is
// cleared before each step.
class Worker {
public:
    using Clock = std::chrono::steady_clock;
    using Step = std::function<Clock::time_point()>;

    Worker() = default;
    ~Worker() { stop(); }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void start(Step step);
    void wake();
    void cancel() { m_cancellation.request(); }
    // Cancels the step in flight and has the thread end after it.
    void requestStop();
    // The same, and waits for the thread to end.
    void stop();
    Cancellation &cancellation() { return m_cancellation; }

private:
    void run();

    Step m_step;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_woken = false;
    Cancellation m_cancellation;
    std::thread m_thread;
};

}  // namespace agentkv
