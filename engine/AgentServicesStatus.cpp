/*
 * Builds the monitoring endpoint and web console and fills the snapshots they serve.
 * openStatusServer decides whether the endpoint runs, resolves its address, port and allow list,
 * and creates the StatusServer with a RefusalLog for turned-away clients. It attaches the console
 * sink, publishes a first snapshot, starts the publish timer and then tries to listen, handing a
 * failure to the status reopener. consoleSnapshot builds on statusFigures, adding the version, one
 * row per exchange line and the accounting journal. closeStatusServer undoes this: it stops
 * everything that calls into the server before destroying it.
 */
#include "engine/AgentServices.h"

#include "common/BuildInfo.h"
#include "common/Cp1250.h"
#include "gateway/ClientAccess.h"
#include "gateway/ClientGateway.h"
#include "gateway/RefusalLog.h"
#include "link/LineAddress.h"
#include "mail602/Mail602.h"
#include "mail602/MailHealth.h"
#include "status/StatusServer.h"

// The monitoring endpoint and web console of AgentServices: opening it and
// the snapshots it serves.

namespace {

// Gives each link state a fixed English name for the status output; a value outside the listed
// states is shown as its number, so 7 becomes "7".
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

// Turns the mail library's raw health record into status figures, field by field, through the
// health helpers.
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
    // Only 0 and 1 set reachability; any other raw value leaves the figure as it was
    // default-constructed.
    if (health.backendReachable == 0 || health.backendReachable == 1)
        figures.backendReachable = health.backendReachable == 1;
    figures.lastScanAt = healthTime(health.lastScanAt);
    figures.lastScanMs = healthCount(health.lastScanMs);
    figures.scanError = healthText(health.scanError);
    return figures;
}

}  // namespace

void AgentServices::openStatusServer()
{
    // An override, even 0, always opens the endpoint; without one, a StatusPort of 0 keeps it off.
    const int port = m_statusPortOverride ? *m_statusPortOverride : m_settings.StatusPort;
    if (!m_statusPortOverride && port == 0)
        return;
    m_statusAddress = parseAddress(m_settings.StatusAddress.trimmed());
    // An address that does not parse is logged and replaced by the local host.
    if (m_statusAddress.isNull()) {
        reportSetting({Event::StatusAddressInvalid, {m_settings.StatusAddress}});
        m_statusAddress = QHostAddress(QHostAddress::LocalHost);
    }
    m_statusPortWanted = static_cast<quint16>(port);

    // Loopback is the fallback list; problems and notices from reading the key are logged against
    // the settings file.
    AllowListReading clients =
        readAllowList(IniKey::StatusClients, m_settings.StatusClients, AddressAllowList::loopback());
    for (const LogEvent &problem : clients.problems + clients.notices)
        reportSetting(problem);
    // Created before the server, because the server's refusal callback writes through it.
    m_statusRefusals = std::make_unique<RefusalLog>(m_log, m_clock);
    // The first callback admits a client by the allow list moved into it; the second logs a
    // refused client, keyed by its address text.
    m_statusServer = std::make_unique<StatusServer>(
        m_clock, EventLog::MaxLogLines,
        [allowed = std::move(clients.list)](const QHostAddress &address) { return allowed.admits(address); },
        [this](const QHostAddress &address) {
            m_statusRefusals->refused(
                address.toString(), LogEvent(Event::StatusConnectionNotAllowed, {address.toString()}));
        });
    // The console starts with the lines written already.
    m_console.attach(m_statusServer.get());
    // Published before listening, so the server holds figures before the first timer tick.
    publishStatus();
    m_statusPublishTimer.setInterval(StatusPublishMs);
    // The timer is the connection's context, so the connection goes away with the timer.
    QObject::connect(&m_statusPublishTimer, &QTimer::timeout, &m_statusPublishTimer, [this]() { publishStatus(); });
    m_statusPublishTimer.start();
    // A failed listen leaves the server and timer running; the reopener is set to try again.
    if (!listenForStatus())
        m_statusReopener.keepTrying();
}

void AgentServices::closeStatusServer()
{
    // The reopener and timer are stopped and the console detached before the reset, since each of
    // them calls into the server.
    m_statusReopener.stop();
    m_statusPublishTimer.stop();
    m_console.attach(nullptr);
    m_statusServer.reset();
    m_statusPort = 0;
}

// Needs m_statusServer; it is called only once the server exists and while the timer runs.
void AgentServices::publishStatus()
{
    m_statusServer->publish(consoleSnapshot());
}

bool AgentServices::listenForStatus()
{
    // Listen gives the bound port, or 0 on failure. The log names the bound port when there is
    // one, otherwise the wanted port.
    m_statusPort = m_statusServer->listen(m_statusAddress, m_statusPortWanted);
    const QString where =
        m_statusAddress.toString() + u':' + QString::number(m_statusPort ? m_statusPort : m_statusPortWanted);
    if (m_statusPort == 0) {
        // Only the first failure of a run is logged; a success clears the flag, so the next
        // failure is logged again.
        if (!m_statusFailing)
            m_log.WriteLog({Event::StatusFailed, {where}});
        m_statusFailing = true;
        return false;
    }
    m_statusFailing = false;
    m_log.WriteLog({Event::StatusOpened, {where}});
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
    figures.lineKind = QStringLiteral("serial");
    // A device name that parses as a network address gives "rfc2217" or "tcp" with host and port;
    // otherwise the line stays "serial", with no host or port.
    if (const std::optional<NetworkAddress> address = parseNetworkAddress(m_commPack.DeviceName())) {
        figures.lineKind = address->kind == LineKind::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp");
        figures.lineHost = address->host;
        figures.linePort = address->port;
    }
    figures.lineReconnects = m_serialReconnects;
    figures.lastGoodReply = link.lastGoodReply;
    figures.timeouts = link.timeouts;
    figures.outages = link.outages;
    figures.queueLength = m_cycle.requestQueue().size();
    figures.clientsConnected = static_cast<qint64>(m_serverSocket.clientCount());
    // Without a gateway, its counts keep their defaults.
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

ConsoleSnapshot AgentServices::consoleSnapshot() const
{
    ConsoleSnapshot snapshot;
    snapshot.figures = statusFigures();
    snapshot.version = versionLine();

    // The line status reply holds one byte per line, after its error code,
    // structure and record.
    const QByteArray &lineStatus = m_data.LineStatus();
    // Statuses are used only when the reply has more than 3 bytes and its error code is 0. A
    // 5-byte reply with code 0 gives statuses to rows 0 and 1 from bytes 3 and 4; row 2 gets none.
    const bool statusValid = lineStatus.size() > 3 && lineStatus.at(0) == 0;
    for (int row = 0; row < m_data.LineCount(); ++row) {
        const LineEntry &entry = m_data.Lines()[size_t(row)];
        ConsoleLine line;
        line.number = QString::fromLatin1(entry.Number);
        if (statusValid && 3 + row < lineStatus.size())
            line.status = std::uint8_t(lineStatus.at(3 + row));
        std::copy(entry.Mailbox.begin(), entry.Mailbox.end(), line.mailbox.begin());
        line.waiting = entry.Waiting;
        snapshot.lines.push_back(std::move(line));
    }

    ConsoleAccounting &accounting = snapshot.accounting;
    accounting.reading = m_settings.ReadUct;
    accounting.file = m_settings.UctFile;
    const AccountingLines &lines = m_accounting.lines;
    accounting.firstLineNumber = lines.FirstLineNumber;
    for (qint32 number = lines.FirstLineNumber; number < lines.NextLineNumber; ++number)
        accounting.lines << fromCp1250(lines.line(number));
    if (const auto &last = m_accounting.store().lastStored())
        accounting.lastStored = fromCp1250(*last);
    accounting.storageFailures = m_accounting.storageFailures();
    accounting.storageFailing = m_accounting.storageFailing();
    accounting.lastStorageError = m_accounting.lastStorageError();

    if (m_mail)
        snapshot.mailNotReadyReason = m_mail->notReadyReason();
    return snapshot;
}
