#pragma once

#include <QByteArrayView>

// Copies log lines to standard error for a service manager or a log reader,
// and never lets that reader stop the agent: a reader that has gone away
// does not kill the process (SIGPIPE is ignored), and one that stops reading
// does not block it. Lines that find no room are dropped and counted; the
// count is written once there is room again.
class StderrMirror {
public:
    // A line longer than this is cut: the system writes up to this much to a
    // pipe in one piece once it reports room.
    static constexpr int MaxLineBytes = 4000;

    // Syslog priorities, for a line's journal prefix.
    static constexpr int PriorityWarning = 4;
    static constexpr int PriorityInfo = 6;

    StderrMirror();
    explicit StderrMirror(int fd);

    // Under systemd each line starts with its priority ("<3>" for an error),
    // which the journal takes off and files the line by.
    void setJournalPriorities(bool on) { m_journalPriorities = on; }
    void write(QByteArrayView line, int priority = PriorityInfo);
    long long dropped() const { return m_dropped; }

private:
    bool writeNow(QByteArrayView bytes, int priority);

    int m_fd;
    bool m_journalPriorities = false;
    long long m_dropped = 0;
    long long m_reported = 0;
};
