#pragma once

#include "log/EventSink.h"
#include "status/ConsoleLogLine.h"

#include <deque>

class StatusServer;

// The web console's copy of the log: the lines as the window's list holds
// them, each with what the agent knows of it as fields. Kept from the
// start, so that a status endpoint opened later shows the start-up's lines.
class ConsoleSink final : public EventSink {
public:
    explicit ConsoleSink(int capacity) : m_capacity(capacity) {}

    void take(const LogEvent &event, const LoggedLine *line) override;
    // The endpoint that shows the lines from now on, after those held; null: none.
    void attach(StatusServer *server);

private:
    const int m_capacity;
    std::deque<ConsoleLogLine> m_lines;
    StatusServer *m_server = nullptr;
};

ConsoleLogLine consoleLineOf(const LogEvent &event, const LoggedLine &line);
