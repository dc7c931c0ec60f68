#pragma once

#include "ServerProcess.h"

#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

// The far side of an SMTP connection, misbehaving as a test needs: it offers
// what its EHLO reply says (no STARTTLS unless told), answers RCPT as told,
// takes DATA and then answers or stays silent for ever, or never says a word
// (a server of any protocol that does not answer), and keeps every byte a
// client sent. One connection at a time, on a loopback port.
class ScriptedSmtpServer {
public:
    struct Script {
        std::string ehlo = "250-scripted\r\n250 AUTH PLAIN LOGIN\r\n";
        std::string rcpt = "250 ok\r\n";
        bool silentAfterData = false;
        bool mute = false;
    };

    explicit ScriptedSmtpServer(Script script)
        : m_script(std::move(script))
    {
        m_listener = bench::listenOnLoopback(8, m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedSmtpServer()
    {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }

    std::string url(const char *scheme = "smtp") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port);
    }
    // Everything clients sent, in order.
    std::string received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // How many messages ended their DATA with the lone dot.
    int messagesEnded() const { return m_messagesEnded; }
    int connections() const { return m_connections; }
    // Connections the client closed (or shut down).
    int closedByClient() const { return m_closedByClient; }
    void setRcpt(std::string reply)
    {
        std::lock_guard lock(m_mutex);
        m_script.rcpt = std::move(reply);
    }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            ++m_connections;
            converse(client);
            close(client);
        }
    }

    void say(int client, const std::string &text)
    {
        if (!m_script.mute)
            send(client, text.data(), text.size(), MSG_NOSIGNAL);
    }

    void converse(int client)
    {
        say(client, "220 scripted ESMTP\r\n");
        std::string pending;
        bool inData = false;
        char buffer[4096];
        while (!m_stop) {
            pollfd fd{client, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ++m_closedByClient;
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                m_received.append(buffer, static_cast<std::size_t>(n));
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (inData) {
                    if (line != ".")
                        continue;
                    inData = false;
                    ++m_messagesEnded;
                    if (!m_script.silentAfterData)
                        say(client, "250 queued\r\n");
                    continue;
                }
                const std::string verb = line.substr(0, 4);
                std::unique_lock lock(m_mutex);
                const std::string rcpt = m_script.rcpt;
                lock.unlock();
                if (verb == "QUIT") {
                    say(client, "221 bye\r\n");
                    return;
                }
                inData = verb == "DATA";
                say(client, verb == "EHLO" || verb == "HELO" ? m_script.ehlo
                            : verb == "RCPT"                 ? rcpt
                            : inData                         ? "354 go on\r\n"
                            : verb == "AUTH"                 ? "535 no\r\n"
                                                             : "250 ok\r\n");
            }
        }
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_messagesEnded{0};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_closedByClient{0};
    mutable std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};
