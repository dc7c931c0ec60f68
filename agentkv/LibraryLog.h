#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace agentkv {

// The library's own log: "agentkv.log" in the working directory, standard
// error before one is known. Errors, and notices that a failure ended, are
// always written; level 1 adds what the library did (deliveries, lost and
// regained mailboxes), level 2 and up every scan and read.
class LibraryLog {
public:
    void setLevel(std::uint32_t level) { m_level = level; }
    std::uint32_t level() const { return m_level; }
    void setFile(std::string path);

    void error(std::string_view text) { write('E', text); }
    // Always written too: the end of a failure that was logged.
    void notice(std::string_view text) { write('N', text); }
    void info(std::string_view text)
    {
        if (m_level >= 1)
            write('I', text);
    }
    void detail(std::string_view text)
    {
        if (m_level >= 2)
            write('D', text);
    }

private:
    void write(char kind, std::string_view text);

    std::atomic<std::uint32_t> m_level{0};
    std::mutex m_mutex;
    std::string m_path;
};

}  // namespace agentkv
