/*
 * Puts a box's text in the log as a BoxMessage event; a warning keeps only its first line.
 */
#include "engine/UserNotifier.h"

#include "log/LogSink.h"

void LogNotifier::warning(const QString &, const QString &text)
{
    m_log.WriteLog({Event::BoxMessage, {text.section(u'\n', 0, 0)}});
}

void LogNotifier::error(const QString &text)
{
    m_log.WriteLog({Event::BoxMessage, {text}});
}
