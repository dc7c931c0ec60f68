#pragma once

#include "log/LogEvent.h"

// Which log switch lets an event's line through.
enum class LogGate : std::uint8_t {
    Always,
    ComIn,
    ComPureIn,
    ComOut,
    ComLocOut,
    TcpIpIn,
    TcpIpOut,
    Extent,
    WithoutExtent,
    ComOutWithoutLocOut,  // a client's request to the exchange, unless every message is logged
    Never,                // the status bar only
};

// How the agent reports an event: the prefix of its line, the switch that
// gates the line, whether the status bar shows it even when the line is
// gated off, and the line's text, with %1, %2 … for its parameters and
// {client} for the client it is about.
struct EventDefinition {
    Event event;
    LogCategory category;
    LogGate gate;
    bool statusAlways;
    const char *text;  // UTF-8
};

const EventDefinition &definitionOf(Event event);

// Every event, for the tests that hold the texts.
int eventCount();
