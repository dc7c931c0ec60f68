#pragma once

#include "mail602/TrapHandover.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

class LogSink;
class PollingCycle;
class TMail602;
struct AddressType;
struct AgentSettings;

// A TRAP's text split as the exchange lays it out: recipient, line feed,
// subject, line feed, message text.
struct TrapText {
    static constexpr int FieldWindow = 40;  // a line feed is looked for this far
    static constexpr int TextLimit = 100;

    QByteArray recipient;
    QByteArray subject;
    QByteArray text;

    static TrapText split(QByteArrayView text);
};

// The reply to a TRAP query: a TRAP is handed to the mail library and its
// record written back empty; one the library refuses stays in the exchange
// and is tried again at its next turn, with its log lines written once per
// run of refusals. What was handed over is remembered on the disk until the
// exchange confirms the record empty, so a crash in between mails nothing
// twice.
class TrapForwarding {
public:
    TrapForwarding(
        LogSink &log, const AgentSettings &settings, TMail602 &mail, PollingCycle &cycle, const QString &handoverPath);

    // What the last run handed over unconfirmed; the log says what was found.
    void loadHandover();
    void HandleTrapReply(QByteArrayView reply);
    // A packet no request waited for: the answers to acknowledgements are among them.
    void HandleUnmatchedReply(std::uint8_t packetNumber, QByteArrayView reply);

    const TrapHandover &handover() const { return m_handover; }

private:
    // One TRAP record as the agent follows it from reading to emptying.
    struct RecordRun {
        QByteArray refused;  // the record the library refuses, while it does
        bool reacknowledgedLogged = false;
        std::optional<std::uint8_t> acknowledgementPacket;
    };

    RecordRun *runOf(std::uint8_t recordIndex);
    void settle(std::uint8_t recordIndex, QByteArrayView record);
    void forward(std::uint8_t recordIndex, QByteArrayView record, const AddressType &type, const TrapText &trap);
    void acknowledgeAgain(std::uint8_t recordIndex, const TrapText &trap);
    void acknowledge(std::uint8_t recordIndex);
    void forgetHandover(std::uint8_t recordIndex);
    void reportHandoverStore(bool stored, const QString &error);

    LogSink &m_log;
    const AgentSettings &m_settings;
    TMail602 &m_mail;
    PollingCycle &m_cycle;
    TrapHandover m_handover;
    std::array<RecordRun, TrapHandover::RecordCount> m_runs;
    bool m_handoverFailing = false;
};
