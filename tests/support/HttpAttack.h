#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Hostile HTTP clients on a thread of their own, against a server on
// 127.0.0.1: headers of 1 MB sent slowly, many idle connections, malformed
// request lines, pipelined requests that are never read. Each kind comes from
// loopback addresses of its own. Linux only (raw sockets, poll).
class HttpAttack {
public:
    struct Figures {
        int idleOpened = 0;          // connections the kernel completed
        int idleClosedByServer = 0;  // of those, closed by the server
        int idleStillOpen = 0;       // open and connected at the end
        int slowConnections = 0;
        int slowClosedByServer = 0;
        qint64 slowMostBytesTaken = 0;  // the most header bytes one connection sent before it was closed
        int malformedSent = 0;
        int malformedClosedByServer = 0;
        // Of those, answered 4xx or 5xx first (a reset may lose the answer).
        int malformedRefused = 0;
        qint64 pipelinedBytes = 0;  // requests written without reading a reply
        int pipelinedConnections = 0;
    };

    struct Plan {
        int idleConnections = 1000;
        int idleAddresses = 1;    // 127.0.1.1 and on
        int slowConnections = 8;  // 127.0.0.2
        qint64 slowHeaderBytes = 1024 * 1024;
        int slowChunkBytes = 1024;
        int slowPauseMs = 20;
        int malformedConnections = 4;  // 127.0.0.3
        int pipelinedConnections = 4;  // 127.0.0.4
        qint64 pipelinedBytesEach = 16 * 1024 * 1024;
    };

    HttpAttack(quint16 port, Plan plan);
    ~HttpAttack();
    HttpAttack(const HttpAttack &) = delete;
    HttpAttack &operator=(const HttpAttack &) = delete;

    // Ends the attack and closes every connection.
    void stop();
    Figures figures() const;

private:
    struct Client;
    void run();
    void open(Client &client);
    void serve(Client &client, short events, qint64 nowMs);
    void closeClient(Client &client, bool byServer);
    short wanted(const Client &client, qint64 nowMs) const;

    const quint16 m_port;
    const Plan m_plan;
    std::vector<Client> m_clients;
    mutable std::mutex m_mutex;
    Figures m_figures;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
