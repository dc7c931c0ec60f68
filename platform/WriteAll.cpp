/*
 * Writes a whole buffer to a descriptor with repeated write() calls; EINTR retries, and any other
 * error or a zero-byte write stops early.
 */
#include "platform/WriteAll.h"

#include <cerrno>

#include <unistd.h>

qsizetype writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        // A short write moves the offset on and the loop sends the rest, so the return value
        // counts only bytes that went out.
        done += written;
    }
    return done;
}
