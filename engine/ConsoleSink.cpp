/*
 * Converts each logged line into a console record, keeps the newest m_capacity of them, and passes
 * every new one to the attached status endpoint; attach replays the held lines, oldest first,
 * before any new one reaches it.
 */
#include "engine/ConsoleSink.h"

#include "log/LogRenderer.h"
#include "status/StatusServer.h"

namespace {

QString severityName(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::Error:
        return QStringLiteral("error");
    case LogSeverity::Notice:
        return QStringLiteral("notice");
    case LogSeverity::Info:
        break;
    }
    return QStringLiteral("info");
}

}  // namespace

ConsoleLogLine consoleLineOf(const LogEvent &event, const LoggedLine &line)
{
    ConsoleLogLine console;
    console.line = line.line;
    console.category = categoryName(line.category);
    console.severity = severityName(line.severity);
    console.client = event.subject.clientAddress;
    console.extension = event.subject.line;
    console.trapRecord = event.subject.trapRecord;
    return console;
}

void ConsoleSink::take(const LogEvent &event, const LoggedLine *line)
{
    if (!line)
        return;
    m_lines.push_back(consoleLineOf(event, *line));
    // Each take adds one line, so a single pop keeps the size at m_capacity: with capacity 3, the
    // fourth line drops the first.
    if (qsizetype(m_lines.size()) > m_capacity)
        m_lines.pop_front();
    if (m_server)
        m_server->appendLogLine(m_lines.back());
}

void ConsoleSink::attach(StatusServer *server)
{
    m_server = server;
    if (m_server)
        for (const ConsoleLogLine &line : m_lines)
            m_server->appendLogLine(line);
}
