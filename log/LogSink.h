#pragma once

#include "log/LogEvent.h"

// Where every part of the agent reports: an event, which the log turns into
// a line with the status bar when its switch lets it (WriteLog), or shows
// in the status bar alone (ShowStatus).
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void WriteLog(const LogEvent &event) = 0;
    virtual void ShowStatus(const LogEvent &event) = 0;
    // Whether an event of this kind would be written now: where making its
    // parameters costs (a request's bytes, thousands of times a second), the
    // caller asks first.
    virtual bool wants(Event event) const = 0;
};
