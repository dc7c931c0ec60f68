#pragma once

#include "core/AgentSettings.h"
#include "log/LogRenderer.h"

#include <QList>
#include <QStringList>

// The lines the log shows for problems found in "Agent.ini", without the time.
inline QStringList settingLines(const QList<LogEvent> &events)
{
    QStringList lines;
    for (const LogEvent &event : events) {
        const LogEvent told = inSettingsFile(QStringLiteral("Agent.ini"), event);
        lines << prefixOf(told) + u' ' + textOf(told);
    }
    return lines;
}
