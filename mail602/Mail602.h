#pragma once

#include "mail602/AgentKvAbi.h"
#include "mail602/CountedMessages.h"
#include "mail602/Mail602Settings.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class LogSink;
class Mail602Library;
class ProfileFile;
class TData;
struct AgentSettings;
struct MailboxRecord;
struct MessageGroup;
struct ReadRequest;

// The exchange's answer to the mailbox message: logged, never retried.
void HandleMailboxReply(LogSink &log, QByteArrayView reply);

// The agent's one link to the mail system: loads its interface library,
// holds the mail settings, starts and ends the library's link, sends the
// notices of a lost and restored exchange link, passes TRAP mails on and
// runs the mailbox cycle. Every operation that calls the library does
// nothing unless the bridge is Ready; once it is not, it stays so.
class TMail602 {
public:
    static constexpr std::int32_t SyncErrorStatus = 2005;

    // Loads the library (`libraryFile` empty: by its bare name) and looks up
    // its entry points; says in the log why it could not.
    TMail602(LogSink &log, const AgentSettings &agentSettings, TData &data, const QString &libraryFile = {});
    ~TMail602();
    TMail602(const TMail602 &) = delete;
    TMail602 &operator=(const TMail602 &) = delete;

    void ReadSettings(const ProfileFile &profile);
    void Initialise();
    // Kind PollingCycle::LinkLostNotice or PollingCycle::LinkRestoredNotice.
    void SendStatusNotice(int kind);
    // The library's answer, or none when the bridge is not Ready. A refusal
    // is the caller's to log (logSendRefusal): it knows whether it is news.
    std::optional<std::int32_t> SendTrapMail(const QByteArray &recipient, std::uint8_t addressType,
                                             const QByteArray &subject, const QByteArray &text, std::uint8_t mark);
    void logSendRefusal(std::int32_t result);
    // One mailbox cycle; true when the library was asked and the mailbox
    // message must go to the exchange.
    bool SyncMailboxes();
    void StopAction();
    void Deinitialise();

    // Asks the library's optional health call and keeps its answer; logs
    // once when delivery starts failing and once when it works again. The
    // call answers from the library's memory: nothing waits on it.
    void pollHealth();
    bool hasHealthCall() const;
    // The last answer; none without a health call, or when it refused.
    const std::optional<AgentKvHealth> &health() const { return m_health; }

    bool Ready() const { return m_ready; }
    // Why the bridge is not Ready: the library missing or incomplete, its
    // start refused, or its link ended; empty while it is Ready.
    const QString &notReadyReason() const { return m_notReadyReason; }
    bool FullReadPending() const { return m_fullReadPending; }
    Mail602Settings &settings() { return m_settings; }
    const CountedMessages &counted() const { return m_counted; }

    // Bounds on what the library's lists may make the agent walk in one
    // cycle: a list that loops or never ends must not hang the event loop.
    static constexpr int MaxMailboxRecords = 100000;
    static constexpr int MaxGroupsPerRecord = 256;
    static constexpr int MaxEntriesPerCycle = 4000000;

private:
    struct Counters {
        int text = 0;
        int fax = 0;
        int voice = 0;
        void add(char kind, int n);
    };
    class Walk;

    void syncRecord(MailboxRecord *record, int mode, ReadRequest &request, Walk &walk);
    void countGroups(const MailboxRecord &record, int mode, bool readAgain, Counters &counters, Walk &walk);
    void countGroup(const MessageGroup &group, int mode, bool readAgain, Counters &counters, Walk &walk);
    void logRefusal(const char *entryPoint, std::int32_t result);

    LogSink &m_log;
    const AgentSettings &m_agentSettings;
    TData &m_data;
    std::unique_ptr<Mail602Library> m_library;
    Mail602Settings m_settings;
    CountedMessages m_counted;
    bool m_ready = false;
    QString m_notReadyReason;
    bool m_fullReadPending = true;
    // After DeInicializaceKVKomunikace nothing calls the library any more.
    bool m_linkEnded = false;
    std::optional<AgentKvHealth> m_health;
    bool m_deliveryFailingLogged = false;
};
