#pragma once

#include "LibraryRun.h"
#include "bench/BenchCommon.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// A port on the loopback interface that nothing listens on just now.
inline int freeLoopbackPort()
{
    int port = 0;
    close(bench::listenOnLoopback(1, port));
    return port;
}

inline bool acceptsOnLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// In a child process: becomes the program, or ends.
[[noreturn]] inline void becomeProgram(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs a program to its end, its output appended to the log; its exit status.
inline int runProgram(const std::vector<std::string> &arguments, const fs::path &log)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(out, 2);
        becomeProgram(arguments);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A server program the test starts, waits for and ends (by its process id).
class ServerProcess {
public:
    ~ServerProcess() { stop(); }

    // Starts the program and waits until ready() holds; false if it ended first.
    bool start(const std::vector<std::string> &arguments, const std::function<bool()> &ready)
    {
        m_pid = fork();
        if (m_pid == 0)
            becomeProgram(arguments);
        return m_pid > 0 && eventually([&] { return exited() || ready(); }, 20000) && !exited();
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    bool exited()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid <= 0;
    }

    pid_t m_pid = -1;
};
