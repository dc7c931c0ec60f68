#pragma once

#include "log/LogEvent.h"
#include "log/LogFlags.h"

#include <QString>
#include <QStringList>

class ProfileFile;

// Section and key names of Agent.ini, shared by start-up and the dialogs that
// write keys back.
namespace IniKey {
inline const QString SectionSet = QStringLiteral("Set");
inline const QString SectionLog = QStringLiteral("Log");
inline const QString SectionTimer = QStringLiteral("Timer");

inline const QString Port = QStringLiteral("Port");
inline const QString MaxCache = QStringLiteral("MaxCache");
inline const QString ReadUct = QStringLiteral("ReadUct");
inline const QString SendUct = QStringLiteral("SendUct");
inline const QString UctFile = QStringLiteral("UctFile");
inline const QString ListenAddress = QStringLiteral("ListenAddress");
inline const QString ListenPort = QStringLiteral("ListenPort");
inline const QString AllowedClients = QStringLiteral("AllowedClients");
inline const QString MaxClients = QStringLiteral("MaxClients");
inline const QString ClientCommands = QStringLiteral("ClientCommands");
inline const QString StatusPort = QStringLiteral("StatusPort");
inline const QString StatusAddress = QStringLiteral("StatusAddress");
inline const QString StatusClients = QStringLiteral("StatusClients");

inline const QString Com_In = QStringLiteral("Com_In");
inline const QString Com_PureIn = QStringLiteral("Com_PureIn");
inline const QString Com_Out = QStringLiteral("Com_Out");
inline const QString Com_LocOut = QStringLiteral("Com_LocOut");
inline const QString TCP_IP_In = QStringLiteral("TCP/IP_In");
inline const QString TCP_IP_Out = QStringLiteral("TCP/IP_Out");
inline const QString Extent = QStringLiteral("Extent");

inline const QString Interval = QStringLiteral("Interval");
inline const QString ANInterval = QStringLiteral("ANInterval");
inline const QString ANTimeOut = QStringLiteral("ANTimeOut");
inline const QString TrapInterval = QStringLiteral("TrapInterval");
inline const QString MSGInterval = QStringLiteral("MSGInterval");
inline const QString URInterval = QStringLiteral("URInterval");
inline const QString MaxTick = QStringLiteral("MaxTick");
inline const QString MaxError = QStringLiteral("MaxError");
inline const QString MaxErrorTick = QStringLiteral("MaxErrorTick");

// Every key the agent reads in each of these sections.
inline const QStringList SetKeys{Port, MaxCache, ReadUct, SendUct, UctFile, ListenAddress, ListenPort, AllowedClients,
    MaxClients, ClientCommands, StatusPort, StatusAddress, StatusClients};
inline const QStringList LogKeys{Com_In, Com_PureIn, Com_Out, Com_LocOut, TCP_IP_In, TCP_IP_Out, Extent};
inline const QStringList TimerKeys{
    Interval, ANInterval, ANTimeOut, TrapInterval, MSGInterval, URInterval, MaxTick, MaxError, MaxErrorTick};
}  // namespace IniKey

// The values of the sections Set, Log and Timer, each under its key's name,
// with the defaults that apply when Agent.ini lacks a key or holds no number.
struct AgentSettings {
    QString Port = QStringLiteral("COM2:9600,N,8,1");
    LogFlags logFlags;

    int Interval = 100;        // ms, TimerTick
    int ANInterval = 600;      // ms, TimerAN
    int ANTimeOut = 10;        // s
    int TrapInterval = 5000;   // ms, TimerSMS
    int MSGInterval = 11000;   // ms, TimerMSG
    int URInterval = 2000;     // ms, TimerUR
    int MaxTick = 9;           // ticks
    int MaxError = 6;          // timeouts
    int MaxErrorTick = 600;    // ticks

    int MaxCache = 110;
    bool ReadUct = true;
    bool SendUct = false;
    QString UctFile = QStringLiteral("DATA.NEW");

    // Where the gateway listens and who may use it, as written; the gateway
    // reads them (gateway/ClientAccess.h). Empty: port 1234 on every
    // address, as many clients as descriptors allow, every command.
    QString ListenAddress;
    QString ListenPort;
    QString AllowedClients;
    QString MaxClients;
    QString ClientCommands;

    // The monitoring endpoint and web console over HTTP: off while
    // StatusPort is 0. StatusClients is an allow-list as AllowedClients
    // writes it; empty: loopback only.
    int StatusPort = 0;
    QString StatusAddress = QStringLiteral("127.0.0.1");
    QString StatusClients;
};

// Reads every key in the order of the start-up sequence. A number outside
// what its key can mean keeps the default, and problems (when given) gets an
// event naming the key, for the log (see inSettingsFile).
AgentSettings readAgentSettings(const ProfileFile &profile, QList<LogEvent> *problems = nullptr);

// The reply cache's slots are allocated at start: more than this would only
// exhaust memory, for no client repeats that many different reads.
inline constexpr int MaxCacheLimit = 10000;

// Values that would stop the agent's work or exhaust its memory: an event
// per value for the log, naming its key. MaxCache is cut to MaxCacheLimit;
// the timer periods stay as they are (a period of 0 is a way to switch off
// what its timer drives).
QList<LogEvent> checkAgentSettings(AgentSettings &settings);

// A problem with a setting, as the log tells it: its line begins with the
// name of the settings file, which the part that found it does not know.
LogEvent inSettingsFile(const QString &fileName, LogEvent problem);

// The keys each settings dialog writes back, in its order.
void writeLogFlags(ProfileFile &profile, const LogFlags &flags);
void writeAccountingSettings(ProfileFile &profile, const AgentSettings &settings);
void writePort(ProfileFile &profile, const QString &port);
