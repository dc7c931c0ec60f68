/*
 * Runs a Worker's step on its own thread in a loop. Between steps it sleeps until the time the
 * step returned, a wake or a stop; both flags are set under m_mutex and signalled through one
 * condition variable.
 */
#include "agentkv/Worker.h"

namespace agentkv {

void Worker::start(Step step)
{
    m_step = std::move(step);
    m_thread = std::thread([this] { run(); });
}

void Worker::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void Worker::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cancellation.request();
    m_wake.notify_all();
}

void Worker::stop()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void Worker::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        m_woken = false;
        m_cancellation.clear();  // under the lock, so a stop that follows still cancels
        lock.unlock();
        const Clock::time_point next = m_step();
        lock.lock();
        // The predicate also passes at once if a wake or stop came while the step ran.
        m_wake.wait_until(lock, next, [this] { return m_stop || m_woken; });
    }
}

}  // namespace agentkv
