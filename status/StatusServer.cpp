#include "status/StatusServer.h"

#include "status/StatusFormat.h"

#include <QHttpServerResponse>

StatusServer::StatusServer(Provider provider)
    : m_provider(std::move(provider))
{
    m_server.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this]() {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   prometheusText(m_provider()));
    });
    m_server.route(QStringLiteral("/status"), QHttpServerRequest::Method::Get, [this]() {
        return QHttpServerResponse(QByteArrayLiteral("application/json"), statusJson(m_provider()));
    });
}

quint16 StatusServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}
