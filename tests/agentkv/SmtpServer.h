#pragma once

#include "LibraryRun.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// A real SMTP server on a loopback port: Python's aiosmtpd, storing what it
// receives in a Maildir. Started and stopped by the test.
class SmtpServer {
public:
    explicit SmtpServer(fs::path maildir) : m_maildir(std::move(maildir)), m_port(freePort()) {}
    ~SmtpServer() { stop(); }
    SmtpServer(const SmtpServer &) = delete;
    SmtpServer &operator=(const SmtpServer &) = delete;

    int port() const { return m_port; }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }

    bool start()
    {
        const std::string listen = "127.0.0.1:" + std::to_string(m_port);
        m_pid = fork();
        if (m_pid == 0) {
            // Debian's interpreter, which has the aiosmtpd package, whatever else PATH offers.
            execl("/usr/bin/python3", "python3", "-m", "aiosmtpd", "-n", "-l", listen.c_str(), "-c",
                "aiosmtpd.handlers.Mailbox", m_maildir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        return m_pid > 0 && eventually([this] { return exited() || accepts(); }, 20000) && !exited();
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    std::vector<fs::path> received() const
    {
        std::vector<fs::path> files;
        if (fs::exists(m_maildir / "new"))
            for (const auto &entry : fs::directory_iterator(m_maildir / "new"))
                files.push_back(entry.path());
        return files;
    }

private:
    bool exited()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid <= 0;
    }

    static int freePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    bool accepts() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    fs::path m_maildir;
    int m_port;
    pid_t m_pid = -1;
};
