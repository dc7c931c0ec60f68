#pragma once

#include "log/EventSink.h"
#include "platform/StderrMirror.h"

// The log's lines on standard error, for a terminal or a log reader, each
// with its journal priority where standard error is systemd's journal
// stream. Written as the mirror writes: never waiting on the reader.
class StandardErrorSink final : public EventSink {
public:
    explicit StandardErrorSink(bool journalPriorities);

    void take(const LogEvent &event, const LoggedLine *line) override;
    // What was gathered in this turn of the event loop goes out.
    void flush() { m_mirror.flush(); }
    // Lines the reader did not take.
    long long dropped() const { return m_mirror.dropped(); }

private:
    StderrMirror m_mirror;
};

// The syslog priority of a line of this severity.
int syslogPriority(LogSeverity severity);
