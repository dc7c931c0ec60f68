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

    StderrMirror();
    explicit StderrMirror(int fd);

    void write(QByteArrayView line);
    long long dropped() const { return m_dropped; }

private:
    bool writeNow(QByteArrayView bytes);

    int m_fd;
    long long m_dropped = 0;
    long long m_reported = 0;
};
