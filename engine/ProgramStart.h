#pragma once

#include "engine/AgentEnvironment.h"
#include "platform/DescriptorLimit.h"

#include <QString>

// What both programs do before their application object exists: Qt's own
// UNIX event loop is chosen over GLib's, broken pipes no longer end the
// process (the log's reader may go away), the soft descriptor limit is
// raised to the hard one, Qt's own messages get their handler, and it is
// found out whether standard error is systemd's journal.
struct ProgramStart {
    DescriptorLimit descriptors;
    bool journal = false;
};
ProgramStart prepareProgram();

// The engine's surroundings in a program so started: Agent.ini at iniPath,
// the log mirrored to standard error when asked.
AgentEnvironment programEnvironment(const ProgramStart &start, const QString &iniPath, bool mirrorLog);
