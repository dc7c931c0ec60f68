#include "status/LogRing.h"

#include <QJsonDocument>
#include <QJsonObject>

LogRing::LogRing(int capacity, QByteArray run)
    : m_capacity(std::max(capacity, 1))
    , m_run(std::move(run))
{
}

void LogRing::append(const QString &line)
{
    m_lines.push_back(Held{line, {}});
    ++m_next;
    if (qsizetype(m_lines.size()) > m_capacity)
        m_lines.pop_front();
}

const QByteArray &LogRing::event(qint64 number) const
{
    const Held &entry = held(number);
    if (entry.event.isEmpty()) {
        // JSON keeps a line break that came from outside (a TRAP's
        // recipient) from ending the event early.
        const QJsonObject data{{QStringLiteral("c"), logCategory(entry.line)}, {QStringLiteral("t"), entry.line}};
        entry.event = "id: " + m_run + '-' + QByteArray::number(number) +
                      "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    }
    return entry.event;
}

QString logCategory(const QString &line)
{
    const qsizetype gap = line.indexOf(QLatin1String("  "));
    return gap < 0 ? QString() : line.mid(gap + 2, 4);
}
