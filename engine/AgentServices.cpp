#include "engine/AgentServices.h"

#include "common/ProfileFile.h"
#include "data/ExchangeTables.h"
#include "gateway/ClientGateway.h"
#include "gateway/ReplyCache.h"

AgentServices::AgentServices(const AgentEnvironment &environment)
    : m_clock(environment.clock ? *environment.clock : m_systemClock)
    , m_iniPath(environment.iniPath)
    , m_listenPort(environment.listenPort)
    , m_log(m_clock, environment.mirrorLogToStderr)
    , m_notifier(environment.notifier ? environment.notifier : &m_logNotifier)
{
    QObject::connect(&m_commPack, &TComm::OnRxChar, &m_commPack,
                     [this](TComm *sender, int count) { CommPack1RxChar(sender, count); });
}

AgentServices::~AgentServices()
{
    // Client bytes that arrive while the members go must find no handler.
    m_serverSocket.setReadHandler({});
}

void AgentServices::startUp()
{
    m_log.WriteLog(QStringLiteral("----"), QStringLiteral("Start Tarvo Agent ----"));
    openServerSocket();
    readSettings();
    m_accounting.checkJournal();
    openSerialPort();

    // The queues start empty; the line numbers are the first question.
    m_cycle.EnqueueRequest(RequestKind::LineNumbers);
    createGateway();

    m_cycle.startTick();
}

void AgentServices::openServerSocket()
{
    if (m_serverSocket.open(m_listenPort)) {
        m_log.WriteLog(QStringLiteral("-OK-"), QStringLiteral("Otevření socketu TCP/IP"));
        return;
    }
    m_log.SetStatusText(QStringLiteral("Chyba socketu:") + m_serverSocket.errorString());
    m_log.WriteLog(QStringLiteral("!Err"), QStringLiteral("Chyba otevření socketu TCP/IP"));
}

void AgentServices::readSettings()
{
    const ProfileFile profile(m_iniPath);
    if (!profile.exists())
        m_notifier->warning(QStringLiteral("Upozornění"),
                            QStringLiteral("Neexistuje soubor Agent.ini\nProjděte položky v menu Nastavení"));
    m_settings = readAgentSettings(profile);
    m_cycle.applyTimerPeriods();
}

void AgentServices::openSerialPort()
{
    try {
        m_commPack.Set(m_settings.Port);
        m_commPack.Open();
        m_log.WriteLog(QStringLiteral("-OK-"), QStringLiteral("Otevření sériového portu ") + m_settings.Port);
    } catch (const ECommError &) {
        m_log.WriteLog(QStringLiteral("!Err"), QStringLiteral("Chyba otevření sériového portu ") + m_settings.Port);
    }
}

void AgentServices::createGateway()
{
    m_replyCache = std::make_unique<ReplyCache>(m_settings.MaxCache, m_clock);
    if (m_replyCache->capacity() == 0)
        m_settings.MaxCache = 0;
    m_gateway = std::make_unique<ClientGateway>(m_settings, m_log, m_data, m_cycle, *m_replyCache, m_accounting.lines,
                                                m_serverSocket, m_clock);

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
    m_cycle.setReplyHandlers(std::move(handlers));
    // Clients are served from here on; what they sent while the start-up
    // ran (a warning box may have been open) was dropped.
    m_serverSocket.setReadHandler([this](ClientConnection &client) { m_gateway->HandleClientRead(client); });
}

void AgentServices::CommPack1RxChar(TComm *, int Count)
{
    const int length = m_commPack.ReadPacket(Count);
    if (length == 0)
        return;
    const auto *body = reinterpret_cast<const char *>(m_commPack.InCom.data());
    m_cycle.DispatchReply(m_commPack.InCom[0], QByteArrayView(body + 1, length - 1));
}

void AgentServices::close()
{
    m_cycle.stopTick();
}

void AgentServices::sendClearedMailboxes()
{
    // The exchange must not go on showing messages nobody updates any more.
    m_data.ClearMailboxes();
    m_cycle.SendToExchange(QStringLiteral(">COM"), QStringLiteral("Nulování obsahu schránek"),
                           m_data.BuildMailboxRequest());
}

void AgentServices::shutDown()
{
    sendClearedMailboxes();
    m_cycle.stopAllTimers();
    m_cycle.clearQueues();
    m_accounting.lines.clear();
    if (m_commPack.IsOpen())
        m_commPack.Close();
    m_log.Clear();
    m_serverSocket.setReadHandler({});
    m_serverSocket.close();
    m_gateway.reset();
    m_replyCache.reset();
}
