#pragma once

#include "log/LogCatalogue.h"
#include "log/LogFlags.h"

// Whether the switches let an event's line into the log, read at the moment
// of the event.
bool gateOpen(LogGate gate, const LogFlags &flags);
inline bool logged(const LogEvent &event, const LogFlags &flags)
{
    return gateOpen(definitionOf(event.event).gate, flags);
}
