#include "agentkv/Spool.h"

#include "agentkv/DurableFile.h"
#include "agentkv/Health.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace agentkv {

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// Our names begin with the time in seconds; another name has its file's time.
std::int64_t acceptedAt(const std::string &folder, const std::string &name)
{
    std::int64_t seconds = 0;
    std::size_t digits = 0;
    for (; digits < name.size() && digits < 12 && name[digits] >= '0' && name[digits] <= '9'; ++digits)
        seconds = seconds * 10 + (name[digits] - '0');
    if (digits >= 9 && digits < name.size() && name[digits] == '.')
        return seconds;
    struct stat info {};
    return ::lstat((folder + "/" + name).c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtime) : secondsNow();
}

}  // namespace

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir.get()))
        if (entry->d_name[0] != '.' && entry->d_type != DT_DIR)
            names.emplace_back(entry->d_name);
    return names;
}

Spool::Spool(std::string path, Health &health)
    : m_path(std::move(path))
    , m_health(health)
{
}

bool Spool::open(std::string &error)
{
    if (!ensureMaildir(m_path, error))
        return false;
    for (const std::string &name : filesIn(m_path + "/tmp"))
        ::unlink((m_path + "/tmp/" + name).c_str());
    queued();
    return true;
}

void Spool::publish()
{
    // The oldest by when it was accepted: a name not of ours sorts anywhere.
    std::int64_t oldest = 0;
    for (const auto &[name, at] : m_waiting)
        oldest = oldest == 0 ? at : std::min(oldest, at);
    m_health.spoolBacklog(static_cast<std::int32_t>(m_waiting.size()), oldest);
}

bool Spool::store(std::string_view message, std::string &error)
{
    if (message.size() > MaxMessageBytes) {
        error = "message larger than " + std::to_string(MaxMessageBytes) + " bytes";
        return false;
    }
    // Written and flushed without the lock: the agent's call waits for its
    // own write, never for the sender looking through the folder.
    const std::string name = uniqueFileName();
    if (!deliverDurably(m_path, name, message, error))
        return false;
    std::lock_guard lock(m_mutex);
    m_waiting[name] = secondsNow();
    publish();
    return true;
}

std::vector<std::string> Spool::queued()
{
    // The folder is read without the lock (it may be long); a message
    // stored meanwhile is kept in the count even if the listing missed it.
    const std::string folder = m_path + "/new";
    std::vector<std::string> listed = filesIn(folder);
    std::map<std::string, std::int64_t> known;
    {
        std::lock_guard lock(m_mutex);
        known = m_waiting;
    }
    std::map<std::string, std::int64_t> waiting;
    for (std::string &name : listed) {
        const auto found = known.find(name);
        const std::int64_t at = found != known.end() ? found->second : acceptedAt(folder, name);
        waiting.emplace(std::move(name), at);
    }
    std::lock_guard lock(m_mutex);
    for (const auto &[name, at] : m_waiting)
        if (!known.count(name))
            waiting.emplace(name, at);
    m_waiting = std::move(waiting);
    publish();
    std::vector<std::string> names;
    names.reserve(m_waiting.size());
    for (const auto &[name, at] : m_waiting)
        names.push_back(name);
    return names;
}

std::optional<std::string> Spool::load(const std::string &name) const
{
    const std::string path = m_path + "/new/" + name;
    // A pipe put into the spool must not hold the sender (and shut-down).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> data;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= MaxMessageBytes) {
        data.emplace(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < data->size()) {
            const ssize_t n = ::read(fd, data->data() + done, data->size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        data->resize(done);
    }
    ::close(fd);
    return data;
}

bool Spool::remove(const std::string &name, std::string &error)
{
    const std::string path = m_path + "/new/" + name;
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (!removed)
        error = "cannot remove " + path + ": " + std::strerror(errno);
    std::lock_guard lock(m_mutex);
    if (removed)
        m_waiting.erase(name);
    publish();
    return removed;
}

}  // namespace agentkv
