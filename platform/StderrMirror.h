#pragma once

#include <QByteArray>
#include <QStringView>

// Copies log lines to standard error for a service manager or a log reader,
// and never lets that reader stop the agent: a reader that has gone away
// does not kill the process (SIGPIPE is ignored), and one that stops reading
// does not block it. Lines are gathered and written together, once per turn
// of the event loop (flush()), as much as the reader takes without waiting;
// the rest waits for the next turn. Lines that find the gathered text full
// are dropped and counted; the count is written once there is room again.
class StderrMirror {
public:
    // A longer line is cut (and still ends with its line feed).
    static constexpr int MaxLineBytes = 4000;
    // Gathered and not yet taken by the reader; what would not fit is dropped.
    static constexpr qsizetype MaxPendingBytes = 256 * 1024;
    // Syslog priorities, for a line's journal prefix.
    static constexpr int PriorityNotice = 5;
    static constexpr int PriorityInfo = 6;
    static constexpr int PriorityWarning = 4;

    StderrMirror();
    explicit StderrMirror(int fd);
    ~StderrMirror();
    StderrMirror(const StderrMirror &) = delete;
    StderrMirror &operator=(const StderrMirror &) = delete;

    // Under systemd each line starts with its priority ("<3>" for an error),
    // which the journal takes off and files the line by.
    void setJournalPriorities(bool on) { m_journalPriorities = on; }
    // Gathers one line (given without its line feed). Errors and notices are
    // written at once: they are what an operator looks for after a crash.
    void write(QStringView line, int priority = PriorityInfo);
    // Writes what was gathered, as far as the reader takes it without waiting.
    void flush();
    bool hasPending() const { return m_sent < m_pending.size(); }
    long long dropped() const { return m_dropped; }
    // Held in memory, written or not: never much more than MaxPendingBytes.
    qsizetype heldBytes() const { return m_pending.capacity(); }

private:
    bool gather(QStringView line, int priority);
    // Bytes the reader took, 0 when it has no room, -1 when it is gone.
    qsizetype writeSome(const char *data, qsizetype size);

    int m_fd;
    bool m_ownDescription = false;  // m_fd was opened here, without blocking
    bool m_socket = false;          // the journal's stream: sent without blocking
    bool m_journalPriorities = false;
    QByteArray m_pending;
    qsizetype m_sent = 0;  // of m_pending, already written
    long long m_dropped = 0;
    long long m_reported = 0;
};
