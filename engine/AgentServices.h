#pragma once

#include "accounting/AccountingDownload.h"
#include "common/Clock.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "engine/AgentEnvironment.h"
#include "engine/CommPackPort.h"
#include "engine/UserNotifier.h"
#include "gateway/ServerSocket.h"
#include "link/CommPack.h"
#include "log/EventLog.h"

#include <memory>

class ClientGateway;
class ReplyCache;

// The agent without its window: settings, event log, exchange data, packet
// link, polling cycle, gateway and accounting, with the steps of start-up
// and shut-down in their order. The main window owns one and calls its
// steps; tests build one on its own.
//
// Members are declared so that everything that reports to the log, or
// refers to another member, is destroyed before what it refers to.
class AgentServices {
public:
    explicit AgentServices(const AgentEnvironment &environment);
    ~AgentServices();
    AgentServices(const AgentServices &) = delete;
    AgentServices &operator=(const AgentServices &) = delete;

    // Start line, listening socket, Agent.ini, the accounting journal's
    // check, serial port, the line-number request, reply cache and gateway,
    // and last the tick.
    void startUp();
    // The window is closing: no tick runs from here on.
    void close();
    // The cleared mailboxes to the exchange, then timers, queues, serial
    // port, log and socket are released.
    void shutDown();

    // The application's error display.
    void showError(const QString &message) { m_notifier->error(message); }

    // Packets that arrived on the serial line go to the polling cycle.
    void CommPack1RxChar(TComm *Sender, int Count);

    AgentSettings &settings() { return m_settings; }
    EventLog &log() { return m_log; }
    TData &data() { return m_data; }
    TCommPack &commPack() { return m_commPack; }
    PollingCycle &pollingCycle() { return m_cycle; }
    ServerSocket &serverSocket() { return m_serverSocket; }
    AccountingDownload &accounting() { return m_accounting; }
    ReplyCache *replyCache() { return m_replyCache.get(); }

private:
    void openServerSocket();
    void sendClearedMailboxes();
    void readSettings();
    void openSerialPort();
    void createGateway();

    SystemClock m_systemClock;
    const Clock &m_clock;
    const QString m_iniPath;
    const quint16 m_listenPort;

    AgentSettings m_settings;
    EventLog m_log;
    LogNotifier m_logNotifier{m_log};
    UserNotifier *const m_notifier;

    TData m_data;
    TCommPack m_commPack;
    CommPackPort m_commPackPort{m_commPack};
    ServerSocket m_serverSocket{m_log};
    PollingCycle m_cycle{m_settings, m_log, m_data, m_commPackPort, m_clock};
    AccountingDownload m_accounting{m_settings, m_log, m_data};
    std::unique_ptr<ReplyCache> m_replyCache;
    std::unique_ptr<ClientGateway> m_gateway;
};
