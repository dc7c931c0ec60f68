#pragma once

#include <QByteArray>
#include <QByteArrayView>

class LogSink;
class PollingCycle;
class TMail602;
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
// and is read again at its next turn.
class TrapForwarding {
public:
    TrapForwarding(LogSink &log, const AgentSettings &settings, TMail602 &mail, PollingCycle &cycle);

    void HandleTrapReply(QByteArrayView reply);

private:
    void acknowledge(std::uint8_t recordIndex);

    LogSink &m_log;
    const AgentSettings &m_settings;
    TMail602 &m_mail;
    PollingCycle &m_cycle;
};
