#pragma once

#include "accounting/AccountingDownload.h"
#include "common/Clock.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "engine/AgentEnvironment.h"
#include "engine/CommPackPort.h"
#include "engine/ConsoleSink.h"
#include "engine/InstanceLocks.h"
#include "engine/Reopener.h"
#include "engine/UserNotifier.h"
#include "gateway/ServerSocket.h"
#include "link/CommPack.h"
#include "log/EventLog.h"
#include "engine/StandardErrorSink.h"
#include "status/ConsoleSnapshot.h"
#include "status/StatusFigures.h"

#include <memory>

class ClientGateway;
class ProfileFile;
class RefusalLog;
class ReplyCache;
class StatusServer;
class TMail602;
class TrapForwarding;

// The agent without its window: settings, event log, exchange data, packet
// link, polling cycle, gateway, accounting and the mail bridge, with the
// steps of start-up and shut-down in their order. The main window owns one and calls its
// steps; tests build one on its own.
//
// Members are declared so that everything that reports to the log, or
// refers to another member, is destroyed before what it refers to.
class AgentServices {
public:
    // How long the shut-down waits for its last message to leave the port.
    static constexpr int ShutDownDrainMs = 500;
    // How often the status endpoint and the web console get a new snapshot
    // (when anything changed).
    static constexpr int StatusPublishMs = 200;

    explicit AgentServices(const AgentEnvironment &environment);
    ~AgentServices();
    AgentServices(const AgentServices &) = delete;
    AgentServices &operator=(const AgentServices &) = delete;

    // Start line, listening socket (Agent.ini is read before it, for the
    // gateway's address and who may connect), Agent.ini, the accounting journal's
    // check, serial port, the line-number request, reply cache and gateway,
    // the mail bridge, the status endpoint when it is on, and last the tick.
    // False, with a log line and nothing opened, when the settings cannot
    // be used and the environment says to refuse then.
    bool startUp();
    // The window is closing: the mail library stops its current action and
    // no tick runs from here on.
    void close();
    // The cleared mailboxes to the exchange, then timers, queues, serial
    // port, log and socket are released, and last the mail bridge.
    void shutDown();

    // A settings dialog was confirmed: its values are in settings() already;
    // these make them act at once and write their keys to Agent.ini.
    void storeLogFlags();
    void applyAccountingSettings();
    // The mail bridge's sections; they act at the next start (the link) or
    // with the next notice (the local TRAPs). Nothing without the bridge.
    void storeMail602Settings();
    void storeTrapSettings();
    // Closes the serial port, stores the new settings string and opens the
    // port with it; on success the line numbers are asked for again. False,
    // with "Nevhodný COM" in the status bar, when the port does not open. A
    // network line opens in the loop: it is logged when it is open, and
    // when it fails it is tried again as after a loss.
    bool changePort(const QString &port);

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
    const Reopener &serialReopener() const { return m_serialReopener; }
    // Times the port was opened again after it was lost or failed to open.
    qint64 serialReconnects() const { return m_serialReconnects; }
    const Reopener &serverSocketReopener() const { return m_serverSocketReopener; }
    const Reopener &statusReopener() const { return m_statusReopener; }
    AccountingDownload &accounting() { return m_accounting; }
    ReplyCache *replyCache() { return m_replyCache.get(); }
    // Who may use the gateway, as it was read (or fell back to).
    const ClientAccess &clientAccess() const { return m_clientAccess; }
    // Null before the start-up and after the shut-down.
    TMail602 *mail() { return m_mail.get(); }
    StatusFigures statusFigures() const;
    // Everything the web console shows besides the log.
    ConsoleSnapshot consoleSnapshot() const;
    // The monitoring endpoint's port; 0 while it is off or not open (yet).
    quint16 statusPort() const { return m_statusPort; }
    // The settings file's name, as lines about its keys begin.
    QString settingsName() const;
    // Why the start-up refused to start the agent; empty when it did not.
    const QString &startRefusal() const { return m_startRefusal; }

private:
    bool takeInstanceLocks(const ProfileFile &profile);
    static QString trapJournalPath();
    void applyClientAccess(bool settingsRead);
    // A line about a key of the settings file, naming the file.
    void reportSetting(const LogEvent &event);
    bool openServerSocket();
    void sendClearedMailboxes();
    void reportSettings(const ProfileFile &profile, const QString &unusable, const QList<LogEvent> &problems);
    void openSerialPort();
    // Sets the port and opens it; false, and why, when it failed at once. A
    // device is open when it returns; a network line reports later.
    bool startOpeningPort(QString *failure = nullptr);
    void serialPortOpened();
    void serialOpenFailed(const QString &reason);
    void serialDeviceLost(const QString &reason);
    void serialLineDown(bool &reported, const LogEvent &failure);
    void settingsNotApplied(const QString &reason);
    void reportWriteRefused(const QString &reason);
    void createGateway();
    void createMailBridge(const ProfileFile &profile);
    void openStatusServer();
    bool listenForStatus();
    void closeStatusServer();
    void publishStatus();
    void connectReplyHandlers();

    SystemClock m_systemClock;
    const Clock &m_clock;
    const QString m_iniPath;
    const quint16 m_listenPort;
    const QString m_mailLibrary;
    const std::optional<quint16> m_statusPortOverride;
    const qint64 m_descriptorLimit;
    const bool m_refuseUnusableSettings;

    AgentSettings m_settings;
    InstanceLocks m_instanceLocks;
    QString m_startRefusal;
    ClientAccess m_clientAccess;
    std::optional<StandardErrorSink> m_standardError;
    // The sinks outlive the log that holds them.
    ConsoleSink m_console{EventLog::MaxLogLines};
    EventLog m_log{m_clock, m_settings.logFlags};
    LogNotifier m_logNotifier{m_log};
    UserNotifier *const m_notifier;

    TData m_data;
    TCommPack m_commPack;
    CommPackPort m_commPackPort{m_commPack};
    ServerSocket m_serverSocket{m_log, m_clock};
    PollingCycle m_cycle{m_settings, m_log, m_data, m_commPackPort, m_clock};
    Reopener m_serialReopener;
    bool m_serialWritesFailing = false;
    // A device that keeps opening and failing is reported once, until a
    // packet shows the link works again.
    bool m_serialLossReported = false;
    bool m_serialOpenReported = false;
    // A network line that fails to open says why once per run of failures.
    bool m_serialOpenFailureReported = false;
    bool m_settingsNotAppliedReported = false;
    // Lost or failed to open, and not open again since.
    bool m_serialDown = false;
    qint64 m_serialReconnects = 0;
    AccountingDownload m_accounting{m_settings, m_log, m_data};
    std::unique_ptr<ReplyCache> m_replyCache;
    std::unique_ptr<ClientGateway> m_gateway;
    std::unique_ptr<TMail602> m_mail;
    std::unique_ptr<TrapForwarding> m_trapForwarding;
    std::optional<QDateTime> m_lastAccountingLine;
    std::unique_ptr<RefusalLog> m_statusRefusals;
    std::unique_ptr<StatusServer> m_statusServer;
    QTimer m_statusPublishTimer;
    QHostAddress m_statusAddress;
    quint16 m_statusPortWanted = 0;
    quint16 m_statusPort = 0;
    // A listening socket that cannot be had at start (its address not up
    // yet, its port taken) is tried again; the failure is logged once.
    Reopener m_serverSocketReopener;
    Reopener m_statusReopener;
    bool m_serverSocketFailing = false;
    bool m_statusFailing = false;
};
