#pragma once

#include <QString>

// A line of the event log as the web console shows and filters it: the
// line's text, and what the agent knows of it, as fields; the console never
// reads them out of the text.
struct ConsoleLogLine {
    QString line;      // time, prefix and text, as the window's list shows it
    QString category;  // the prefix's first four characters: "!Err", "<IP:", "Name"
    QString severity;  // "error", "notice" or "info"
    // What it is about, where it is about something: empty, or -1, when not.
    QString client;
    QString extension;  // a line (extension) number
    int trapRecord = -1;
};
