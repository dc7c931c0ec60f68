#include "engine/ProgramStart.h"

#include "engine/QtMessages.h"
#include "platform/BrokenPipe.h"
#include "platform/JournalStream.h"

ProgramStart prepareProgram()
{
    // Qt's own event loop, not GLib's: it does less for each event, and a
    // thread started later asks for no descriptor of GLib's.
    qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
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
