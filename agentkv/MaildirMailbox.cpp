#include "agentkv/MaildirMailbox.h"

#include "agentkv/Cancellation.h"
#include "agentkv/KindRules.h"
#include "agentkv/LibraryLog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace agentkv {

namespace {

constexpr std::size_t kMaxMessages = 1000000;

// Directory changes within this long before a scan may share the folder's
// time stamp with later changes, so such a folder is read again.
constexpr long kTimeStampSlackNs = 1000000000L;

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

bool operator==(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

long long nanoseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// "unique:2,FLAGS": seen (S) or trashed (T) makes it no longer count.
bool countsByName(std::string_view name)
{
    const std::size_t info = name.find(":2,");
    if (info == std::string_view::npos)
        return true;
    const std::string_view flags = name.substr(info + 3);
    return flags.find('S') == std::string_view::npos && flags.find('T') == std::string_view::npos;
}

}  // namespace

MaildirMailbox::MaildirMailbox(std::string path)
    : Mailbox(path)
    , m_path(std::move(path))
{
}

bool MaildirMailbox::unchanged(const timespec &newTime, const timespec &curTime) const
{
    const long long scanned = nanoseconds(m_scanTime);
    return m_scanned && newTime == m_newTime && curTime == m_curTime &&
           scanned - nanoseconds(newTime) > kTimeStampSlackNs && scanned - nanoseconds(curTime) > kTimeStampSlackNs;
}

bool MaildirMailbox::list(const std::string &folder, bool flagged, const ScanContext &context)
{
    const std::string dirPath = m_path + "/" + folder;
    std::unique_ptr<DIR, DirCloser> dir(opendir(dirPath.c_str()));
    if (!dir) {
        lose(context, dirPath + ": " + std::strerror(errno));
        m_scanned = false;
        return false;
    }
    std::size_t seen = 0;
    while (const dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.' || entry->d_type == DT_DIR)
            continue;
        if ((++seen & 1023) == 0 && context.cancellation.requested())
            return false;
        if (m_known.size() >= kMaxMessages) {
            context.log.error("mailbox " + m_path + " holds more than " + std::to_string(kMaxMessages) +
                              " messages; the rest are not counted");
            return true;
        }
        const std::string_view name(entry->d_name);
        const std::string unique(name.substr(0, name.find(':')));
        const bool counts = !flagged || countsByName(name);
        auto [it, added] = m_known.try_emplace(unique);
        Known &known = it->second;
        if (added)
            known.id = context.ids.next();
        // A message caught between new/ and cur/ counts by its flags in cur/.
        known.counts = known.present ? known.counts && counts : counts;
        known.present = true;
        // Kept only until the kind is decided: the bookkeeping of a large mailbox stays small.
        if (known.kind == 0 && known.counts)
            known.path = dirPath + "/" + std::string(name);
    }
    return true;
}

StatePtr MaildirMailbox::scan(const ScanContext &context)
{
    struct stat newInfo {};
    struct stat curInfo {};
    const std::string newPath = m_path + "/new";
    const std::string curPath = m_path + "/cur";
    if (::stat(newPath.c_str(), &newInfo) != 0 || ::stat(curPath.c_str(), &curInfo) != 0) {
        lose(context, std::strerror(errno));
        m_scanned = false;
        return state();
    }
    if (!lost() && unchanged(newInfo.st_mtim, curInfo.st_mtim))
        return state();

    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    for (auto &[unique, known] : m_known)
        known.present = false;
    if (!list("new", false, context) || !list("cur", true, context))
        return state();
    std::erase_if(m_known, [](const auto &item) { return !item.second.present; });

    std::vector<MessageRef> messages;
    for (auto &[unique, known] : m_known) {
        if (!known.counts)
            continue;
        if (context.cancellation.requested())
            return state();
        if (known.kind == 0) {
            known.kind = context.kinds.kindOfFile(known.path, context.log);
            std::string().swap(known.path);
        }
        messages.push_back({known.id, known.kind});
    }
    m_scanned = true;
    m_newTime = newInfo.st_mtim;
    m_curTime = curInfo.st_mtim;
    m_scanTime = started;
    return publish(std::move(messages), false, context);
}

}  // namespace agentkv
