/*
 * Answers client requests itself where it can and otherwise hands them to the polling cycle, then
 * returns exchange replies to the client that asked. HandleClientRead runs a fixed chain: a length
 * check, read-only refusal, line status, accounting lines, then the reply cache. The first step
 * that answers ends the chain, and anything left goes to the exchange at once or through the
 * request queue. answer sends the bytes and logs an event chosen by how the socket took them.
 * m_counts tallies each request as refused, answered by the agent or passed to the exchange.
 */
#include "gateway/ClientGateway.h"

#include "accounting/AccountingLines.h"
#include "common/Cp1250.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "core/LoggedMessage.h"
#include "data/ExchangeTables.h"
#include "gateway/ClientAccess.h"
#include "gateway/ReplyCache.h"
#include "log/LogSink.h"

#include <optional>

using namespace Exchange;

namespace {

LogSubject subjectOf(const ClientConnection &client)
{
    return clientSubject(client.address, client.descriptor);
}

const ClientGateway::AnswerEvents kAnswered{Event::ClientAnswered, Event::ClientAnswerWaiting};

std::uint8_t byteAt(QByteArrayView bytes, qsizetype index)
{
    // Bytes past the end read as 0, so short requests can be inspected without separate length
    // checks.
    return index < bytes.size() ? static_cast<std::uint8_t>(bytes[index]) : 0;
}

}  // namespace

ClientGateway::ClientGateway(const AgentSettings &settings, LogSink &log, TData &data, PollingCycle &cycle,
                             ReplyCache &cache, const AccountingLines &accounting, ClientSockets &clients)
    : m_settings(settings)
    , m_log(log)
    , m_data(data)
    , m_cycle(cycle)
    , m_cache(cache)
    , m_accounting(accounting)
    , m_clients(clients)
{
}

void ClientGateway::answer(
    ClientConnection &client, QByteArrayView bytes, const AnswerEvents &events, const std::optional<LogArg> &text)
{
    const ClientSockets::Delivery delivery = m_clients.sendToClient(client, bytes);
    // A refused delivery writes no line at all.
    if (delivery == ClientSockets::Delivery::Refused)
        return;
    // The line claims only what the system has taken.
    LogEvent event(delivery == ClientSockets::Delivery::HandedOver ? events.handedOver : events.waiting, {},
                   subjectOf(client));
    if (text)
        event.args.append(*text);
    m_log.WriteLog(event);
}

void ClientGateway::HandleClientRead(ClientConnection &client, QByteArrayView request)
{
    if (request.isEmpty())
        return;
    // Its bytes kept only for a line that is written: clients ask thousands of times a second.
    if (m_log.wants(Event::ClientRequest))
        m_log.WriteLog({Event::ClientRequest, {loggedRequest(request)}, subjectOf(client)});
    if (request.size() > MaxRequestLength) {
        // A request that is too long gets no reply, only a log line without a client subject.
        m_log.WriteLog({Event::ClientRequestTooLong, {qint64(request.size())}});
        ++m_counts.refused;
        return;
    }

    if (RefuseChange(request, client)) {
        ++m_counts.refused;
        return;
    }
    // Short-circuit order matters: the line status comes from m_data before the cache is
    // consulted, and accounting requests never reach the cache or the exchange.
    if (AnswerLineStatus(request, client) || AnswerAccounting(request, client) || AnswerFromCache(request, client)) {
        ++m_counts.answeredByAgent;
        return;
    }

    ++m_counts.passedToExchange;
    // The client's handle travels with the request so that ReturnClientReply can find the client
    // again.
    if (m_cycle.canSendNow())
        m_cycle.sendClientRequest(client.handle, request);
    else
        m_cycle.EnqueueRequest(RequestKind::Client, client.handle, request);
}

bool ClientGateway::RefuseChange(QByteArrayView request, ClientConnection &client)
{
    if (!m_readOnly || ClientAccess::isReadCommand(byteAt(request, 0)))
        return false;
    // The three-byte refusal echoes the request's structure and record-index bytes, which are zero
    // when the request is shorter. It is sent directly, so no answered event is logged for it.
    const char reply[] = {static_cast<char>(ClientAccess::RefusedErrorCode), static_cast<char>(byteAt(request, 1)),
                          static_cast<char>(byteAt(request, 2))};
    m_log.WriteLog({Event::ClientReadOnlyRefused, {loggedRequest(request)}, subjectOf(client)});
    m_clients.sendToClient(client, QByteArrayView(reply, sizeof reply));
    return true;
}

bool ClientGateway::AnswerLineStatus(QByteArrayView request, ClientConnection &client)
{
    if (request.size() < 2 || byteAt(request, 0) != CmdRead || byteAt(request, 1) != StructLineStatus)
        return false;
    // Clients asking for the line status keep its polling going.
    m_cycle.noteLineStatusRequest();
    if (m_data.LineStatusLength() == 0)
        return false;
    m_log.WriteLog(Event::CacheLineStatus);
    answer(client, m_data.LineStatus(), {Event::ClientAnsweredLineStatus, Event::ClientAnsweredLineStatusWaiting},
           std::nullopt);
    return true;
}

bool ClientGateway::AnswerAccounting(QByteArrayView request, ClientConnection &client)
{
    const std::uint8_t command = byteAt(request, 0);
    if (command != CmdGetUct && command != CmdRepUct)
        return false;
    QByteArray bytes;
    std::optional<QByteArray> sent;  // the line sent, if any
    if (m_settings.SendUct && m_settings.ReadUct && !m_accounting.isEmpty()) {
        qint32 position = client.AccountingPosition;
        if (command == CmdRepUct)
            --position;
        // Lines dropped from the list meanwhile are skipped.
        position = qMax(position, m_accounting.FirstLineNumber);
        if (position < m_accounting.NextLineNumber) {
            const QByteArray &line = m_accounting.line(position);
            sent = line;
            bytes.append('\0').append(line);
            client.AccountingPosition = position + 1;
        }
    }
    bytes.append('\0');
    // Only a reply that carries a line is logged, with the line as text.
    if (sent)
        answer(client, bytes, kAnswered, Cp1250Text{*sent});
    else
        m_clients.sendToClient(client, bytes);
    return true;
}

bool ClientGateway::AnswerFromCache(QByteArrayView request, ClientConnection &client)
{
    const int index = m_cache.FindCachedReply(request, true);
    if (index < 0)
        return false;
    const ReplyCache::CacheEntry &entry = m_cache.slot(index);
    // Its bytes kept only for a line that is written.
    const bool logged = m_log.wants(Event::CacheReply) || m_log.wants(Event::ClientAnswered);
    const std::optional<LogArg> rendered =
        logged ? std::optional<LogArg>(loggedKeptReply(entry.reply, byteAt(entry.request, 0))) : std::nullopt;
    if (rendered)
        m_log.WriteLog({Event::CacheReply, {*rendered}});
    answer(client, entry.reply, kAnswered, rendered);
    return true;
}

void ClientGateway::ReturnClientReply(const ExchangeRequest &request, QByteArrayView reply)
{
    ClientConnection *client = m_clients.FindClient(request.socketHandle);
    // The client may have gone since its request was sent; its reply is then dropped.
    if (!client)
        return;
    const bool logged = m_log.wants(Event::ExchangeReplyToClient) || m_log.wants(Event::ClientAnswered);
    const std::optional<LogArg> rendered =
        logged ? std::optional<LogArg>(loggedReply(reply, request.firstByte)) : std::nullopt;
    if (rendered)
        m_log.WriteLog({Event::ExchangeReplyToClient, {*rendered}});
    answer(*client, reply, kAnswered, rendered);
}
