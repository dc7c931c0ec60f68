/*
 * Holds the newest log lines in a deque bounded by capacity, numbered by a counter that only
 * grows. A held line is rendered as a server-sent event on first request, and the bytes are cached
 * in its entry.
 */
#include "status/LogRing.h"

#include <QJsonDocument>
#include <QJsonObject>

// A capacity below 1 becomes 1, so an appended line is held.
LogRing::LogRing(int capacity, QByteArray run)
    : m_capacity(std::max(capacity, 1))
    , m_run(std::move(run))
{
}

void LogRing::append(ConsoleLogLine line)
{
    m_lines.push_back(Held{std::move(line), {}});
    ++m_next;
    // Dropping the oldest line raises firstNumber() by one; nextNumber() grows regardless.
    if (qsizetype(m_lines.size()) > m_capacity)
        m_lines.pop_front();
}

const QByteArray &LogRing::event(qint64 number) const
{
    const Held &entry = held(number);
    if (entry.event.isEmpty()) {
        // JSON keeps a line break that came from outside (a TRAP's
        // recipient) from ending the event early.
        const ConsoleLogLine &line = entry.line;
        QJsonObject data{{QStringLiteral("c"), line.category}, {QStringLiteral("s"), line.severity},
            {QStringLiteral("t"), line.line}};
        if (!line.client.isEmpty())
            data.insert(QStringLiteral("client"), line.client);
        if (!line.extension.isEmpty())
            data.insert(QStringLiteral("line"), line.extension);
        if (line.trapRecord >= 0)
            data.insert(QStringLiteral("trap"), line.trapRecord);
        entry.event = "id: " + m_run + '-' + QByteArray::number(number) +
                      "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    }
    return entry.event;
}
