#pragma once

#include "status/StatusFigures.h"

#include <QString>

// The one line "systemctl status" shows for the running service: how the
// exchange answers and how many clients the gateway serves.
QString serviceStatusLine(const StatusFigures &figures);
