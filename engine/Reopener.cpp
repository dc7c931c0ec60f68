#include "engine/Reopener.h"

#include <algorithm>

Reopener::Reopener(std::function<bool()> tryOpen, int firstPauseMs, int longestPauseMs, QObject *parent)
    : QObject(parent)
    , m_tryOpen(std::move(tryOpen))
    , m_firstPauseMs(std::max(1, firstPauseMs))
    , m_longestPauseMs(std::max(m_firstPauseMs, longestPauseMs))
    , m_pauseMs(m_firstPauseMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Reopener::tryAgain);
}

void Reopener::keepTrying()
{
    m_timer.start(m_pauseMs);
}

void Reopener::stop()
{
    m_timer.stop();
    m_pauseMs = m_firstPauseMs;
}

void Reopener::tryAgain()
{
    // Whether the open succeeds or not, the next try comes later: only a
    // proven link shortens it again.
    const bool opened = m_tryOpen();
    m_pauseMs = std::min(m_pauseMs * 2, m_longestPauseMs);
    if (!opened)
        m_timer.start(m_pauseMs);
}
