#pragma once

#include "log/LogEvent.h"

#include <QDateTime>
#include <QString>

// An event's line as the log wrote it, made once for every sink that shows
// text.
struct LoggedLine {
    QDateTime when;
    LogCategory category;
    LogSeverity severity;
    QString prefix;
    QString text;
    QString line;  // time, prefix and text, as the window's list shows it
};

// Something that takes the agent's events as they happen: the standard
// error or the journal, the web console, the figures. line is the event's
// line, or null when the log switches keep it out of the log (a sink that
// shows text then has nothing to show).
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void take(const LogEvent &event, const LoggedLine *line) = 0;
};
