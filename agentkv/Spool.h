#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agentkv {

class Health;

// Messages accepted and not yet delivered. The spool is a Maildir of its own,
// "agentkv-spool" in the working directory: a message is written to tmp/,
// flushed and renamed into new/, where it waits until it is delivered; only
// then is it removed. It outlives restarts of the library. Names sort by the
// time they were made, so the oldest message goes first. Its backlog goes to
// the health record as it changes.
class Spool {
public:
    Spool(std::string path, Health &health);

    // Creates the folders, drops leftovers in tmp/ of an interrupted write
    // and counts what waits.
    bool open(std::string &error);
    bool store(std::string_view message, std::string &error);
    // What waits in new/, oldest first, as the folder holds it now.
    std::vector<std::string> queued();
    std::optional<std::string> load(const std::string &name) const;
    // Once a message is delivered or moved away.
    bool remove(const std::string &name, std::string &error);

    const std::string &path() const { return m_path; }

    static constexpr std::size_t MaxMessageBytes = 16u << 20;

private:
    void publish();  // under m_mutex

    std::string m_path;
    Health &m_health;
    std::mutex m_mutex;                             // guards m_waiting; never held over a file operation
    std::map<std::string, std::int64_t> m_waiting;  // name: accepted when
};

// Files in a folder, dot files and folders left out.
std::vector<std::string> filesIn(const std::string &folder);

}  // namespace agentkv
