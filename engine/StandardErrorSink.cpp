/*
 * Writes each logged line to the standard-error mirror with its syslog priority: 3 for an error, 5
 * for a notice, 6 for info.
 */
#include "engine/StandardErrorSink.h"

StandardErrorSink::StandardErrorSink(bool journalPriorities)
{
    m_mirror.setJournalPriorities(journalPriorities);
}

void StandardErrorSink::take(const LogEvent &, const LoggedLine *line)
{
    // An event that produced no line writes nothing.
    if (line)
        m_mirror.write(line->line, syslogPriority(line->severity));
}

int syslogPriority(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::Error:
        return 3;
    case LogSeverity::Notice:
        return 5;
    case LogSeverity::Info:
        break;
    }
    return 6;
}
