/*
 * Writes one line per call, made of the date, the time with milliseconds, a kind letter and the
 * text, to the configured file or to standard error. The mutex keeps lines from different threads
 * whole.
 */
#include "agentkv/LibraryLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace agentkv {

void LibraryLog::setFile(std::string path)
{
    std::lock_guard lock(m_mutex);
    m_path = std::move(path);
}

void LibraryLog::write(char kind, std::string_view text)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second: 1700000000123 ms since the epoch gives 123.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::lock_guard lock(m_mutex);
    // Opened per line: the file may be rotated or removed under us.
    std::FILE *file = m_path.empty() ? nullptr : std::fopen(m_path.c_str(), "a");
    std::FILE *out = file ? file : stderr;
    std::fprintf(out, "%s.%03d %c agentkv: %.*s\n", stamp, static_cast<int>(millis), kind,
        static_cast<int>(text.size()), text.data());
    if (file)
        std::fclose(file);
}

}  // namespace agentkv
