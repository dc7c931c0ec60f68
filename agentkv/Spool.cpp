#include "agentkv/Spool.h"

#include "agentkv/DurableFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace agentkv {

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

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

}  // namespace

Spool::Spool(std::string path)
    : m_path(std::move(path))
{
}

bool Spool::open(std::string &error)
{
    if (!ensureMaildir(m_path, error))
        return false;
    for (const std::string &name : filesIn(m_path + "/tmp"))
        ::unlink((m_path + "/tmp/" + name).c_str());
    return true;
}

bool Spool::store(std::string_view message, std::string &error)
{
    if (message.size() > MaxMessageBytes) {
        error = "message larger than " + std::to_string(MaxMessageBytes) + " bytes";
        return false;
    }
    return deliverDurably(m_path, uniqueFileName(), message, error);
}

std::vector<std::string> Spool::queued() const
{
    std::vector<std::string> names = filesIn(m_path + "/new");
    // Names begin with the time in seconds.
    const auto key = [](const std::string &name) { return std::pair(std::strtoull(name.c_str(), nullptr, 10), name); };
    std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) { return key(a) < key(b); });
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
    if (::unlink(path.c_str()) != 0) {
        error = "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace agentkv
