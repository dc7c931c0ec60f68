#pragma once

// Helpers of the POSIX file code in this folder; Unix only.

#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace posixio {

// Sets the reason as "what: the system's message" and returns false.
inline bool fail(QString *error, const char *what)
{
    if (error)
        *error = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

inline bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

}  // namespace posixio
