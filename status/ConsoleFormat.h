#pragma once

#include "status/ConsoleSnapshot.h"

#include <QByteArray>

// The web console's data as one compact JSON object: "status" as /status
// shows it, the agent's "version", the exchange's "lines", "accounting" and
// "mail" (why it is not ready).
QByteArray consoleJson(const ConsoleSnapshot &snapshot);
