#include "engine/AgentServices.h"

#include "gateway/ClientGateway.h"
#include "mail602/Mail602.h"
#include "mail602/MailHealth.h"
#include "status/StatusServer.h"

// The monitoring endpoint of AgentServices: opening it and the figures it serves.

namespace {

QString linkStateName(LinkState state)
{
    switch (state) {
    case LinkState::Idle:
        return QStringLiteral("Idle");
    case LinkState::AwaitingReply:
        return QStringLiteral("AwaitingReply");
    case LinkState::ExchangeDown:
        return QStringLiteral("ExchangeDown");
    case LinkState::AwaitingClientReply:
        return QStringLiteral("AwaitingClientReply");
    }
    return QString::number(static_cast<int>(state));
}

MailHealthFigures mailHealthFigures(const AgentKvHealth &health, const QDateTime &now)
{
    MailHealthFigures figures;
    figures.initError = healthText(health.initError);
    figures.spoolWaiting = healthCount(health.spoolWaiting);
    figures.oldestWaitingSince = healthTime(health.oldestWaitingSince);
    if (figures.oldestWaitingSince)
        figures.oldestWaitingAgeSeconds = std::max<qint64>(figures.oldestWaitingSince->secsTo(now), 0);
    figures.deadLetters = healthCount(health.deadLetters);
    figures.deliveryFailing = health.deliveryFailing != 0;
    figures.lastDeliveryError = healthText(health.lastDeliveryError);
    figures.lastDeliveryErrorAt = healthTime(health.lastDeliveryErrorAt);
    figures.lastDeliveryAt = healthTime(health.lastDeliveryAt);
    if (health.backendReachable == 0 || health.backendReachable == 1)
        figures.backendReachable = health.backendReachable == 1;
    figures.lastScanAt = healthTime(health.lastScanAt);
    figures.lastScanMs = healthCount(health.lastScanMs);
    return figures;
}

}  // namespace

void AgentServices::openStatusServer()
{
    const int port = m_statusPortOverride ? *m_statusPortOverride : m_settings.StatusPort;
    if (!m_statusPortOverride && port == 0)
        return;
    m_statusAddress = QHostAddress(m_settings.StatusAddress.trimmed());
    if (m_statusAddress.isNull()) {
        m_log.WriteLog(QStringLiteral("!Err"), QStringLiteral("Agent.ini: %1=%2 není platná hodnota, použita 127.0.0.1")
                                                   .arg(IniKey::StatusAddress, m_settings.StatusAddress));
        m_statusAddress = QHostAddress(QHostAddress::LocalHost);
    }
    if (port < 0 || port > 65535) {
        m_log.WriteLog(QStringLiteral("!Err"),
            QStringLiteral("Chyba otevření stavové služby HTTP na %1:%2").arg(m_statusAddress.toString()).arg(port));
        return;
    }
    m_statusPortWanted = static_cast<quint16>(port);
    m_statusServer = std::make_unique<StatusServer>([this]() { return statusFigures(); });
    if (!listenForStatus())
        m_statusReopener.keepTrying();
}

bool AgentServices::listenForStatus()
{
    m_statusPort = m_statusServer->listen(m_statusAddress, m_statusPortWanted);
    const QString where =
        m_statusAddress.toString() + u':' + QString::number(m_statusPort ? m_statusPort : m_statusPortWanted);
    if (m_statusPort == 0) {
        if (!m_statusFailing)
            m_log.WriteLog(QStringLiteral("!Err"), QStringLiteral("Chyba otevření stavové služby HTTP na ") + where);
        m_statusFailing = true;
        return false;
    }
    m_statusFailing = false;
    m_log.WriteLog(QStringLiteral("-OK-"), QStringLiteral("Otevření stavové služby HTTP na ") + where);
    return true;
}

StatusFigures AgentServices::statusFigures() const
{
    const LinkStatistics &link = m_cycle.statistics();
    StatusFigures figures;
    // Down from the announced loss until its end is announced, as the log says.
    figures.exchangeUp = link.lastGoodReply.has_value() && !m_cycle.restoreNoticePending();
    figures.linkState = linkStateName(m_cycle.linkState());
    figures.serialPortOpen = m_commPack.IsOpen();
    figures.lastGoodReply = link.lastGoodReply;
    figures.timeouts = link.timeouts;
    figures.outages = link.outages;
    figures.queueLength = m_cycle.requestQueue().size();
    figures.clientsConnected = static_cast<qint64>(m_serverSocket.clientCount());
    if (m_gateway) {
        figures.answeredByAgent = m_gateway->counts().answeredByAgent;
        figures.passedToExchange = m_gateway->counts().passedToExchange;
        figures.refusedRequests = m_gateway->counts().refused;
    }
    figures.accountingLinesStored = m_accounting.linesStored();
    figures.lastAccountingLine = m_lastAccountingLine;
    figures.mailReady = m_mail && m_mail->Ready();
    if (m_mail && m_mail->health())
        figures.mailHealth = mailHealthFigures(*m_mail->health(), m_clock.now());
    return figures;
}
