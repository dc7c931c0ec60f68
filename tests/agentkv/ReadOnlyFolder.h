#pragma once

#include "Files.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

// A folder made read-only in place, as on a system mounted read-only: writes
// into it fail with "Read-only file system". A bind mount of the folder over
// itself, in a mount namespace of the test's own (threads started afterwards
// share it); needs the right to mount, which a test without it is told of.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder)
        : m_folder(std::move(folder))
    {
        fs::create_directories(m_folder);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(m_folder.c_str(), m_folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        m_mounted = true;
        if (mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m_error = std::strerror(errno);
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Empty when the folder is read-only.
    const std::string &error() const { return m_error; }

private:
    fs::path m_folder;
    bool m_mounted = false;
    std::string m_error;
};
