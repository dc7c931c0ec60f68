/*
 * Helpers for the tests: polling a condition until a deadline, and reading or writing a whole file
 * as raw bytes.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

// Polls until the condition holds or the time is up; returns whether it holds.
inline bool eventually(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The deadline is checked only after a failed check, so the condition is tried at least
        // once, even with a zero timeout.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string fileText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path &path, const std::string &text)
{
    // Missing parent folders are made first, so a file can be written into a fresh tree.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
