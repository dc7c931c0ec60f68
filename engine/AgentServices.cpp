#include "engine/AgentServices.h"

#include "common/Cp1250.h"
#include "common/ProfileFile.h"
#include "data/ExchangeTables.h"
#include "engine/DescriptorBudget.h"
#include "engine/SettingsFile.h"
#include "gateway/ClientGateway.h"
#include "gateway/ReplyCache.h"
#include "log/LogRenderer.h"
#include "mail602/Mail602.h"
#include "mail602/Mail602Settings.h"
#include "mail602/TrapForwarding.h"
#include "platform/DescriptorLimit.h"
#include "status/StatusServer.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// A network line whose requests stay unanswered as long as the polling
// cycle takes to find the exchange unreachable and to wait out its pause is
// connected anew as the pause ends: a peer that froze (no FIN ever comes,
// and the system acknowledges what is sent) looks like that. 0 where the
// cycle never times out.
int lineSilenceMs(const AgentSettings &settings)
{
    if (settings.Interval <= 0 || settings.MaxTick <= 0 || settings.MaxError <= 0)
        return 0;
    constexpr qint64 longest = 24 * 3600 * 1000;
    const qint64 ticks = qint64(settings.MaxTick) * settings.MaxError + std::max(settings.MaxErrorTick, 0);
    return int(std::min<qint64>(settings.Interval * std::min<qint64>(ticks, longest), longest));
}

}  // namespace

AgentServices::AgentServices(const AgentEnvironment &environment)
    : m_clock(environment.clock ? *environment.clock : m_systemClock)
    , m_iniPath(environment.iniPath)
    , m_listenPort(environment.listenPort)
    , m_mailLibrary(environment.mailLibrary)
    , m_statusPortOverride(environment.statusPort)
    , m_descriptorLimit(environment.descriptorLimit > 0 ? environment.descriptorLimit : descriptorLimit().soft)
    , m_refuseUnusableSettings(environment.refuseUnusableSettings)
    , m_notifier(environment.notifier ? environment.notifier : &m_logNotifier)
    , m_serialReopener([this]() { return startOpeningPort(); }, environment.retryFirstMs)
    , m_serverSocketReopener([this]() { return openServerSocket(); }, environment.retryFirstMs)
    , m_statusReopener([this]() { return listenForStatus(); }, environment.retryFirstMs)
{
    m_log.addSink(m_console);
    if (environment.mirrorLogToStderr) {
        m_standardError.emplace(environment.journalPriorities);
        m_log.addSink(*m_standardError);
        // The mirrored lines of one turn of the loop go out together.
        if (auto *dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_commPack,
                             [this]() { m_standardError->flush(); });
    }
    QObject::connect(&m_commPack, &TComm::OnRxChar, &m_commPack,
                     [this](TComm *sender, int count) { CommPack1RxChar(sender, count); });
    QObject::connect(&m_commPack, &TComm::OnDeviceLost, &m_commPack,
                     [this](const QString &reason) { serialDeviceLost(reason); });
    QObject::connect(&m_commPack, &TComm::OnOpened, &m_commPack, [this]() { serialPortOpened(); });
    QObject::connect(
        &m_commPack, &TComm::OnOpenFailed, &m_commPack, [this](const QString &reason) { serialOpenFailed(reason); });
    QObject::connect(&m_commPack, &TComm::OnSettingsNotApplied, &m_commPack,
        [this](const QString &reason) { settingsNotApplied(reason); });
    m_accounting.setLineStoredHandler([this]() { m_lastAccountingLine = m_clock.now(); });
    m_commPackPort.setWriteReports([this](const QString &reason) { reportWriteRefused(reason); },
                                   [this]() { m_serialWritesFailing = false; });
}

AgentServices::~AgentServices()
{
    // Client bytes that arrive while the members go must find no handler.
    m_serverSocket.setReadHandler({});
    closeStatusServer();
}

bool AgentServices::startUp()
{
    m_log.WriteLog(Event::AgentStarted);
    const ProfileFile profile(m_iniPath);
    const QString unusable = unusableSettingsReason(profile);
    if (!unusable.isEmpty() && m_refuseUnusableSettings) {
        const LogEvent refused(Event::SettingsRefused, {m_iniPath, unusable});
        m_log.WriteLog(refused);
        m_startRefusal = textOf(refused);
        return false;
    }
    QList<LogEvent> problems;
    m_settings = readAgentSettings(profile, &problems);
    if (!takeInstanceLocks(profile))
        return false;
    applyClientAccess(unusable.isEmpty());
    if (!openServerSocket())
        m_serverSocketReopener.keepTrying();
    reportSettings(profile, unusable, problems);
    m_accounting.checkJournal();
    openSerialPort();

    // The queues start empty; the line numbers are the first question.
    m_cycle.EnqueueRequest(RequestKind::LineNumbers);
    createGateway();
    createMailBridge(profile);
    connectReplyHandlers();
    openStatusServer();
    m_cycle.startTick();
    return true;
}

bool AgentServices::takeInstanceLocks(const ProfileFile &profile)
{
    const QString mailFolder = fromCp1250(readMail602Settings(profile).workingDirectory);
    const QList<LogEvent> held = m_instanceLocks.take(
        {m_iniPath, m_settings.UctFile, trapJournalPath(), mailFolder.isEmpty() ? QDir::currentPath() : mailFolder});
    if (held.isEmpty())
        return true;
    QStringList texts;
    for (const LogEvent &problem : held) {
        m_log.WriteLog(problem);
        texts << textOf(problem);
    }
    m_startRefusal = texts.join(u'\n');
    m_instanceLocks.release();
    // A window's user is told in a box; the log has said it already.
    if (m_notifier != &m_logNotifier)
        m_notifier->error(m_startRefusal);
    return false;
}

QString AgentServices::trapJournalPath()
{
    // In the working directory, beside the accounting file by default.
    return QDir::current().absoluteFilePath(TrapHandover::FileName);
}

QString AgentServices::settingsName() const
{
    return QFileInfo(m_iniPath).fileName();
}

void AgentServices::reportSetting(const LogEvent &event)
{
    m_log.WriteLog(inSettingsFile(settingsName(), event));
}

void AgentServices::applyClientAccess(bool settingsRead)
{
    ClientAccessReading reading = readClientAccess(m_settings, DescriptorBudget::mostClients(m_descriptorLimit));
    for (const LogEvent &problem : reading.problems + reading.notices)
        reportSetting(problem);
    m_clientAccess = reading.access;
    if (!settingsRead) {
        // What the file meant is unknown: the gateway opens no wider than
        // this machine and lets nobody change the exchange.
        m_clientAccess.listenAddress = QHostAddress(QHostAddress::LocalHost);
        m_clientAccess.readOnly = true;
        m_log.WriteLog(Event::GatewaySettingsUnread);
    }
    m_serverSocket.setAccess(m_clientAccess);
}

bool AgentServices::openServerSocket()
{
    if (m_serverSocket.open(m_clientAccess.listenPort.value_or(m_listenPort), m_clientAccess.listenAddress)) {
        m_serverSocketFailing = false;
        m_log.WriteLog(Event::GatewayOpened);
        return true;
    }
    if (!m_serverSocketFailing) {
        m_log.ShowStatus({Event::GatewaySocketError, {m_serverSocket.errorString()}});
        // The service has no status bar: the line says where and why.
        m_log.WriteLog({Event::GatewayFailed, {m_clientAccess.listenAddress.toString(),
                                                  qint64(m_clientAccess.listenPort.value_or(m_listenPort)),
                                                  m_serverSocket.failureReason()}});
    }
    m_serverSocketFailing = true;
    return false;
}

void AgentServices::reportSettings(
    const ProfileFile &profile, const QString &unusable, const QList<LogEvent> &problems)
{
    if (!profile.exists())
        m_notifier->warning(QStringLiteral("Upozornění"),
                            QStringLiteral("Neexistuje soubor Agent.ini\nProjděte položky v menu Nastavení"));
    else if (!profile.readError().isEmpty())
        m_log.WriteLog({Event::SettingsUnreadable, {profile.path(), profile.readError()}});
    else if (!unusable.isEmpty())
        m_log.WriteLog({Event::SettingsUnusable, {profile.path(), unusable}});
    for (const LogEvent &problem : unknownKeyProblems(profile, knownSections()) + problems +
                                       checkAgentSettings(m_settings))
        reportSetting(problem);
    m_cycle.applyTimerPeriods();
}

void AgentServices::openSerialPort()
{
    m_commPack.SetSilenceTimeout(lineSilenceMs(m_settings));
    QString failure;
    if (!startOpeningPort(&failure)) {
        // A network line says why, as it does for what fails in the loop.
        if (m_commPack.IsNetworkLine())
            m_log.WriteLog({Event::SerialOpenFailedBecause, {m_settings.Port, failure}});
        else
            m_log.WriteLog({Event::SerialOpenFailed, {m_settings.Port}});
        m_serialOpenFailureReported = true;
        m_serialReopener.keepTrying();
    }
}

bool AgentServices::startOpeningPort(QString *failure)
{
    try {
        m_commPack.Set(m_settings.Port);
        m_commPack.Open();
    } catch (const ECommError &error) {
        if (failure)
            *failure = error.Text();
        return false;
    }
    // A network line reports when it is open.
    if (m_commPack.IsOpen())
        serialPortOpened();
    return true;
}

void AgentServices::serialPortOpened()
{
    if (!m_serialOpenReported)
        m_log.WriteLog({Event::SerialOpened, {m_settings.Port}});
    m_serialOpenReported = true;
    m_serialOpenFailureReported = false;
    if (m_serialDown)
        ++m_serialReconnects;
    m_serialDown = false;
    m_serialWritesFailing = false;
    m_cycle.restartWithLineNumbers();
}

void AgentServices::serialOpenFailed(const QString &reason)
{
    serialLineDown(m_serialOpenFailureReported, {Event::SerialOpenFailedBecause, {m_settings.Port, reason}});
}

void AgentServices::serialDeviceLost(const QString &reason)
{
    m_serialOpenReported = false;
    serialLineDown(m_serialLossReported, {Event::SerialLost, {m_settings.Port, reason}});
}

void AgentServices::serialLineDown(bool &reported, const LogEvent &failure)
{
    // Once per run of failures: a line that stays away does not fill the
    // log, and the reason is there.
    if (!reported)
        m_log.WriteLog(failure);
    reported = true;
    m_serialDown = true;
    m_serialReopener.keepTrying();
}

void AgentServices::settingsNotApplied(const QString &reason)
{
    if (m_settingsNotAppliedReported)
        return;
    m_settingsNotAppliedReported = true;
    m_log.WriteLog({Event::SerialLineNotice, {m_settings.Port, reason}});
}

void AgentServices::reportWriteRefused(const QString &reason)
{
    if (m_serialWritesFailing)
        return;
    m_serialWritesFailing = true;
    m_log.WriteLog({Event::SerialWriteFailed, {m_settings.Port, reason}});
}

void AgentServices::storeLogFlags()
{
    ProfileFile profile(m_iniPath);
    writeLogFlags(profile, m_settings.logFlags);
}

void AgentServices::applyAccountingSettings()
{
    m_cycle.setAccountingTimer(m_settings.ReadUct);
    ProfileFile profile(m_iniPath);
    writeAccountingSettings(profile, m_settings);
}

void AgentServices::storeMail602Settings()
{
    if (!m_mail)
        return;
    ProfileFile profile(m_iniPath);
    SaveMail602Settings(m_mail->settings(), profile);
}

void AgentServices::storeTrapSettings()
{
    if (!m_mail)
        return;
    ProfileFile profile(m_iniPath);
    SaveTrapSettings(m_mail->settings(), profile);
}

bool AgentServices::changePort(const QString &port)
{
    // The user's choice replaces any retrying of the old device.
    m_serialReopener.stop();
    m_cycle.stopMailboxAndTrapTimers();
    m_commPack.Close();
    m_settings.Port = port;
    // Stored first: a port that fails to open is still the one configured.
    ProfileFile profile(m_iniPath);
    writePort(profile, port);
    m_serialOpenFailureReported = false;
    m_settingsNotAppliedReported = false;
    m_serialDown = false;
    m_commPack.SetSilenceTimeout(lineSilenceMs(m_settings));
    try {
        m_commPack.Set(port);
        m_commPack.Open();
    } catch (const ECommError &) {
        m_log.ShowStatus(Event::PortUnsuitable);
        return false;
    }
    m_log.ShowStatus(Event::PortChosen);
    // A device is open now, as the dialog always had it, without a line; a
    // network line says when it is open, or why not, and is retried.
    m_serialOpenReported = m_commPack.IsOpen();
    if (m_commPack.IsOpen())
        m_cycle.restartWithLineNumbers();
    return true;
}

void AgentServices::createGateway()
{
    m_replyCache = std::make_unique<ReplyCache>(m_settings.MaxCache, m_clock);
    if (m_replyCache->capacity() == 0)
        m_settings.MaxCache = 0;
    m_gateway = std::make_unique<ClientGateway>(m_settings, m_log, m_data, m_cycle, *m_replyCache, m_accounting.lines,
                                                m_serverSocket);
    m_gateway->setReadOnly(m_clientAccess.readOnly);
}

void AgentServices::createMailBridge(const ProfileFile &profile)
{
    m_mail = std::make_unique<TMail602>(m_log, m_settings, m_data, m_mailLibrary);
    m_mail->ReadSettings(profile);
    m_mail->Initialise();
    if (m_mail->Ready())
        m_log.WriteLog(Event::MailReady);
    else
        m_log.WriteLog(Event::MailNotReady);
    m_trapForwarding = std::make_unique<TrapForwarding>(m_log, m_settings, *m_mail, m_cycle, trapJournalPath());
    m_trapForwarding->loadHandover();
}

void AgentServices::connectReplyHandlers()
{
    ReplyHandlers handlers;
    handlers.clientReply = [this](const ExchangeRequest &request, QByteArrayView reply) {
        if (m_gateway)
            m_gateway->ReturnClientReply(request, reply);
    };
    handlers.accountingReply = [this](const ExchangeRequest &request, QByteArrayView reply) {
        m_accounting.HandleAccountingReply(reply, request.firstByte == Exchange::CmdRepUct);
    };
    handlers.accountingSent = [this]() { m_accounting.requestSent(); };
    handlers.storeReply = [this](const QByteArray &request, QByteArrayView reply) {
        m_replyCache->StoreReply(request, reply);
    };
    handlers.mailboxReply = [this](QByteArrayView reply) { HandleMailboxReply(m_log, reply); };
    handlers.trapReply = [this](QByteArrayView reply) {
        if (m_trapForwarding)
            m_trapForwarding->HandleTrapReply(reply);
    };
    handlers.unmatchedReply = [this](std::uint8_t packetNumber, QByteArrayView reply) {
        if (m_trapForwarding)
            m_trapForwarding->HandleUnmatchedReply(packetNumber, reply);
    };
    handlers.syncMailboxes = [this]() { return m_mail && m_mail->SyncMailboxes(); };
    handlers.mailboxTimer = [this]() {
        if (m_mail)
            m_mail->pollHealth();
    };
    handlers.sendStatusNotice = [this](int kind) {
        if (m_mail)
            m_mail->SendStatusNotice(kind);
    };
    handlers.mailReady = [this]() { return m_mail && m_mail->Ready(); };
    m_cycle.setReplyHandlers(std::move(handlers));
    // Clients are served from here on; what they sent while the start-up
    // ran (a warning box may have been open) was dropped.
    m_serverSocket.setReadHandler(
        [this](ClientConnection &client, QByteArrayView request) { m_gateway->HandleClientRead(client, request); });
}

void AgentServices::CommPack1RxChar(TComm *, int Count)
{
    const int length = m_commPack.ReadPacket(Count);
    if (length == 0)
        return;
    m_serialLossReported = false;
    m_serialReopener.proven();
    // A copy: a handler that lets the loop run may have the next packet
    // read into the link's buffer.
    const QByteArray body(reinterpret_cast<const char *>(m_commPack.InCom.data()) + 1, length - 1);
    m_cycle.DispatchReply(m_commPack.InCom[0], body);
}

void AgentServices::close()
{
    if (m_mail)
        m_mail->StopAction();
    m_cycle.stopTick();
}

void AgentServices::sendClearedMailboxes()
{
    // The exchange must not go on showing messages nobody updates any more.
    m_data.ClearMailboxes();
    m_cycle.SendToExchange(Event::ToExchangeClearedMailboxes, m_data.BuildMailboxRequest());
}

void AgentServices::shutDown()
{
    m_serialReopener.stop();
    m_serverSocketReopener.stop();
    m_statusReopener.stop();
    sendClearedMailboxes();
    m_cycle.stopAllTimers();
    m_cycle.clearQueues();
    m_accounting.lines.clear();
    if (m_commPack.IsOpen()) {
        // The cleared mailboxes must be on the wire before the port closes.
        m_commPack.Drain(ShutDownDrainMs);
        m_commPack.Close();
    }
    closeStatusServer();
    m_log.Clear();
    m_serverSocket.setReadHandler({});
    m_serverSocket.close();
    m_gateway.reset();
    // The mail link ends after the port and the socket are closed.
    m_trapForwarding.reset();
    if (m_mail)
        m_mail->Deinitialise();
    m_mail.reset();
    m_replyCache.reset();
}
