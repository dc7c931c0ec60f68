#pragma once

// What the command line asks for. --headless runs the agent as a service
// does: the offscreen platform, no window to see, and the event log on
// standard error (the journal, under systemd). The environment variables
// QT_QPA_PLATFORM=offscreen and AGENT_LOG_STDERR=1 do the same.
struct CommandLine {
    bool headless = false;
};

// Arguments the agent does not know are left to Qt.
CommandLine readCommandLine(int argc, const char *const *argv);

// Before the application object exists: the platform is chosen as it starts.
void applyHeadless(const CommandLine &commandLine);
