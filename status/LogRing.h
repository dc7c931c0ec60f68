#pragma once

#include "status/ConsoleLogLine.h"

#include <QByteArray>
#include <QString>

#include <deque>

// The newest lines of the event log as the web console shows them: the same
// texts as the window's list, at most as many, each with a running number,
// so that a browser that reconnects is sent only what it lacks.
class LogRing {
public:
    // run tells this agent's numbers from those of an earlier start.
    LogRing(int capacity, QByteArray run);

    void append(ConsoleLogLine line);

    // Lines numbered firstNumber() up to nextNumber() - 1 are held.
    qint64 firstNumber() const { return m_next - qint64(m_lines.size()); }
    qint64 nextNumber() const { return m_next; }
    // The line as one server-sent event with its id, made when first asked.
    const QByteArray &event(qint64 number) const;

    const QByteArray &run() const { return m_run; }

private:
    struct Held {
        ConsoleLogLine line;
        mutable QByteArray event;
    };
    const Held &held(qint64 number) const { return m_lines.at(size_t(number - firstNumber())); }

    const int m_capacity;
    const QByteArray m_run;
    std::deque<Held> m_lines;
    qint64 m_next = 0;
};
