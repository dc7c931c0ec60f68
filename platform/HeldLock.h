#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

// A lock that says a file or folder is this agent's for as long as it runs:
// a second agent pointed at the same accounting file, journal, mail folder
// or settings would take turns with the first and double or lose what they
// share. Advisory and exclusive (flock on systems that have it); the system
// lets it go when the process ends, however it ends.
class HeldLock {
public:
    enum class Outcome {
        Held,     // this process holds it now
        Taken,    // another process holds it
        Missing,  // nothing there to lock
        Failed,   // it cannot be opened or locked
    };

    // What a try came to; holder names the other process where the system tells.
    struct Attempt {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<HeldLock> lock;
        std::optional<qint64> holder;
        QString error;
    };

    // The file or folder itself, opened for reading only.
    static Attempt take(const QString &path);
    // A lock file of its own beside a file that is replaced or reopened while
    // the agent runs (a lock on such a file would go with its old copy, or
    // stand in the way of the agent's own writes): path + ".lock", made when
    // missing.
    static Attempt takeBeside(const QString &path);

    ~HeldLock();
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

private:
    explicit HeldLock(int fd)
        : m_fd(fd)
    {
    }
    static Attempt lockOpened(int fd);

    int m_fd;
};
