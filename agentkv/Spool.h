#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agentkv {

// Messages accepted and not yet delivered. The spool is a Maildir of its own,
// "agentkv-spool" in the working directory: a message is written to tmp/,
// flushed and renamed into new/, where it waits until it is delivered; only
// then is it removed. It outlives restarts of the library.
class Spool {
public:
    explicit Spool(std::string path);

    // Creates the folders and drops leftovers in tmp/ of an interrupted write.
    bool open(std::string &error);
    bool store(std::string_view message, std::string &error);
    std::vector<std::string> queued() const;  // oldest first
    std::optional<std::string> load(const std::string &name) const;
    bool remove(const std::string &name, std::string &error);

    const std::string &path() const { return m_path; }

    static constexpr std::size_t MaxMessageBytes = 16u << 20;

private:
    std::string m_path;
};

}  // namespace agentkv
