/*
 * Writes files into Maildir folders so that they survive a crash. Each file is written in tmp/,
 * flushed, renamed into new/, and then the new/ folder is flushed. uniqueFileName makes names that
 * differ between calls within this process. deliverOnce skips a name that is already in new/ or
 * has been read into cur/, so delivering again after a crash does not make a copy.
 */
#include "agentkv/DurableFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace agentkv {

namespace {

std::string failure(const std::string &what, const std::string &path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

bool makeFolder(const std::string &path, std::string &error)
{
    // EEXIST counts as success, so ensureMaildir can be called again on an existing Maildir.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    error = failure("cannot create", path);
    return false;
}

bool syncFolder(const std::string &path, std::string &error)
{
    // Flushing the folder itself makes the rename survive a power loss, not just the file's bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = failure("cannot open", path);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        error = failure("cannot flush", path);
    ::close(fd);
    return ok;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as a failure so the loop cannot spin forever; partial
        // writes simply continue with the rest.
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool exists(const std::string &path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A reader that has seen a message moves it from new/NAME to cur/NAME:2,FLAGS.
bool curHolds(const std::string &cur, const std::string &name)
{
    DIR *folder = ::opendir(cur.c_str());
    if (!folder)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string_view file(entry->d_name);
        // The name must match exactly or be followed by ':'. "123.M5Q0" matches "123.M5Q0:2,S" but
        // not "123.M5Q01".
        if (file.substr(0, name.size()) == name && (file.size() == name.size() || file[name.size()] == ':')) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

}  // namespace

std::string uniqueFileName()
{
    // A sequence number tells apart the names of one microsecond; a clock
    // set back does not make a later name sort first.
    static std::mutex mutex;
    static long long last = 0;
    static unsigned sequence = 0;
    long long micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    {
        std::lock_guard lock(mutex);
        if (micros == last) {
            ++sequence;
        } else {
            // If the clock goes back, the name still moves forward: with last=1000 and a new
            // reading of 900, micros becomes 1001 and the sequence restarts at 0.
            micros = std::max(micros, last + 1);
            sequence = 0;
        }
        last = micros;
    }
    char host[64] = "localhost";
    // Passing size-1 keeps the last byte as a terminator if the host name is cut short.
    gethostname(host, sizeof host - 1);
    // '/' would split the path, and ':' is where Maildir flags begin.
    for (char *c = host; *c; ++c)
        if (*c == '/' || *c == ':')
            *c = '_';
    char name[160];
    // For example, micros 12345678, sequence 0 and pid 42 give "0000000012.M345678Q0000P42.host".
    std::snprintf(name, sizeof name, "%010lld.M%06lldQ%04uP%d.%s", micros / 1000000, micros % 1000000, sequence,
        static_cast<int>(::getpid()), host);
    return name;
}

bool ensureMaildir(const std::string &path, std::string &error)
{
    return makeFolder(path, error) && makeFolder(path + "/tmp", error) && makeFolder(path + "/new", error) &&
           makeFolder(path + "/cur", error);
}

bool deliverDurably(const std::string &maildir, const std::string &name, std::string_view data, std::string &error)
{
    const std::string temporary = maildir + "/tmp/" + name;
    const std::string final = maildir + "/new/" + name;
    // O_EXCL makes the open fail if a file with this temporary name is already there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = failure("cannot create", temporary);
        return false;
    }
    bool ok = writeAll(fd, data);
    if (!ok)
        error = failure("cannot write", temporary);
    if (ok && ::fsync(fd) != 0) {
        error = failure("cannot flush", temporary);
        ok = false;
    }
    // An error from close is only recorded when no earlier error happened, so the first cause is
    // the one kept.
    if (::close(fd) != 0 && ok) {
        error = failure("cannot close", temporary);
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), final.c_str()) != 0) {
        error = failure("cannot move into place", final);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Success also requires new/ to be flushed once the file is in place.
    return syncFolder(maildir + "/new", error);
}

bool deliverOnce(const std::string &maildir, const std::string &name, std::string_view data, std::string &error)
{
    if (exists(maildir + "/new/" + name) || curHolds(maildir + "/cur", name))
        return true;
    ::unlink((maildir + "/tmp/" + name).c_str());
    return deliverDurably(maildir, name, data, error);
}

}  // namespace agentkv
