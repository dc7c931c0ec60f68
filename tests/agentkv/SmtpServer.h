#pragma once

#include "ServerProcess.h"

// A real SMTP server on a loopback port: Python's aiosmtpd, storing what it
// receives in a Maildir. Started and stopped by the test.
class SmtpServer {
public:
    explicit SmtpServer(fs::path maildir)
        : m_maildir(std::move(maildir))
        , m_port(freeLoopbackPort())
    {
    }

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }

    // Debian's interpreter, which has the aiosmtpd package, whatever else PATH offers.
    bool start()
    {
        return m_process.start({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(m_port),
                                   "-c", "aiosmtpd.handlers.Mailbox", m_maildir.string()},
            [this] { return acceptsOnLoopback(m_port); });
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
    fs::path m_maildir;
    int m_port;
    ServerProcess m_process;
};
