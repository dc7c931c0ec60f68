#pragma once

#include <QString>

// The command line of the agent's two programs: the window "Agent" and the
// service "tarvo-agentd". It is read before any Qt application object
// exists, so that no option reaches Qt that would make it abort, and help,
// version and errors work without a display.
struct CommandLine {
    enum class Program { Window, Service };
    enum class Action { Run, Help, Version, Error };

    Action action = Action::Run;
    // The window: --headless runs it as a service does (the offscreen
    // platform, the log on standard error).
    bool headless = false;
    // The service: --config PATH; empty means Agent.ini beside the program.
    QString configPath;
    // Action::Error: what was wrong, in one line.
    QString error;
};

// The window program passes the options of Qt's own application object
// (-platform xcb, -display :1, -style fusion, ...) on to Qt; anything else
// unknown is an error.
CommandLine readCommandLine(CommandLine::Program program, int argc, const char *const *argv);

// What --help prints.
QString usageText(CommandLine::Program program);

// Help, version or an error: prints it (help and version on standard output,
// an error on standard error, naming the program) and returns the exit code
// (0, or 2 for a usage error). Nothing for Action::Run.
int printCommandLineAnswer(CommandLine::Program program, const CommandLine &commandLine, const char *programName);
