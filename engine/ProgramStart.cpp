#include "engine/ProgramStart.h"

#include "engine/QtMessages.h"
#include "platform/BrokenPipe.h"
#include "platform/JournalStream.h"

ProgramStart prepareProgram()
{
    ignoreBrokenPipe();
    ProgramStart start;
    start.descriptors = raiseDescriptorLimit();
    start.journal = standardErrorIsJournal();
    installQtMessageHandler();
    return start;
}

AgentEnvironment programEnvironment(const ProgramStart &start, const QString &iniPath, bool mirrorLog)
{
    AgentEnvironment environment;
    environment.iniPath = iniPath;
    environment.mirrorLogToStderr = mirrorLog;
    environment.journalPriorities = start.journal;
    environment.descriptorLimit = start.descriptors.soft;
    return environment;
}
