#pragma once

#include "status/StatusFigures.h"

#include <QString>
#include <QStringView>

#include <optional>

// A log line about mail (the bridge, its library, TRAPs): the record viewer
// shows the mail library's state beneath it.
bool isMailLogLine(QStringView line);

// The mail library's state for a person, one fact a line; the health call's
// figures, or a line that the library reports none.
QString describeMailState(const std::optional<MailHealthFigures> &health);
