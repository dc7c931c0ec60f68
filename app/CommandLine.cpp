/*
 * Reads the one flag this program knows, --headless, ignoring any other argument, and turns it
 * into environment variables; applyHeadless must run before the QApplication is created, since Qt
 * reads QT_QPA_PLATFORM then.
 */
#include "app/CommandLine.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

CommandLine readCommandLine(int argc, const char *const *argv)
{
    CommandLine commandLine;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            commandLine.headless = true;
    }
    return commandLine;
}

void applyHeadless(const CommandLine &commandLine)
{
    if (!commandLine.headless)
        return;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    qputenv("AGENT_LOG_STDERR", QByteArrayLiteral("1"));
}
