#pragma once

#include "core/ExchangeRequest.h"

#include <QByteArrayView>
#include <QString>

#include "gateway/ClientSockets.h"
#include "log/LogEvent.h"

#include <optional>

struct AgentSettings;
struct ExchangeRequest;
class AccountingLines;
class LogSink;
class PollingCycle;
class ReplyCache;
class TData;

// Serves the network clients: each read is one exchange request, answered
// from the stored line status, the accounting lines or the reply cache when
// it can be, else passed to the exchange and its reply returned unchanged.
class ClientGateway {
public:
    // A request longer than a request record is refused whole rather than
    // sent to the exchange cut short.
    static constexpr qsizetype MaxRequestLength = ExchangeRequest::MaxMessageLength;

    ClientGateway(const AgentSettings &settings, LogSink &log, TData &data, PollingCycle &cycle, ReplyCache &cache,
                  const AccountingLines &accounting, ClientSockets &clients);

    // Read-only clients get an error reply to any command that would change
    // the exchange (gateway/ClientAccess.h).
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // Client requests since the start, by where their answer came from.
    struct Counts {
        qint64 answeredByAgent = 0;  // line status, accounting, cache
        qint64 passedToExchange = 0;
        qint64 refused = 0;  // too long, or a change from a read-only client
    };
    const Counts &counts() const { return m_counts; }

    // One read of a client: all the bytes that were waiting.
    void HandleClientRead(ClientConnection &client, QByteArrayView request);
    void ReturnClientReply(const ExchangeRequest &request, QByteArrayView reply);

    // The lines of an answer: handed to the system whole, or partly waiting.
    struct AnswerEvents {
        Event handedOver;
        Event waiting;
    };

private:
    bool RefuseChange(QByteArrayView request, ClientConnection &client);
    bool AnswerLineStatus(QByteArrayView request, ClientConnection &client);
    bool AnswerAccounting(QByteArrayView request, ClientConnection &client);
    bool AnswerFromCache(QByteArrayView request, ClientConnection &client);
    // Sends an answer, then logs it towards the client for what the system
    // took: all of it, or some with the rest waiting in the agent.
    void answer(ClientConnection &client, QByteArrayView bytes, const AnswerEvents &events,
                const std::optional<LogArg> &text);

    const AgentSettings &m_settings;
    LogSink &m_log;
    TData &m_data;
    PollingCycle &m_cycle;
    ReplyCache &m_cache;
    const AccountingLines &m_accounting;
    ClientSockets &m_clients;
    bool m_readOnly = false;
    Counts m_counts;
};
