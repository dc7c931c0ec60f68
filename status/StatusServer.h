#pragma once

#include "status/StatusFigures.h"

#include <QHostAddress>
#include <QHttpServer>

#include <functional>

// The monitoring endpoint: GET /metrics in Prometheus' text format and
// GET /status as JSON, each read fresh from the provider. Qt's HTTP server
// parses the requests; anything else is its 404.
class StatusServer {
public:
    using Provider = std::function<StatusFigures()>;
    // Clients connected at once; the descriptors for them are held back
    // from the gateway's share.
    static constexpr int MostConnections = 32;

    explicit StatusServer(Provider provider);

    // The port listened on (port 0 asks the system for one), or 0 when the
    // address and port cannot be had.
    quint16 listen(const QHostAddress &address, quint16 port);

private:
    Provider m_provider;
    QHttpServer m_server;
};
