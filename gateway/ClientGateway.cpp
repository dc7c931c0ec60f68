#include "gateway/ClientGateway.h"

#include "accounting/AccountingLines.h"
#include "common/Cp1250.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "data/DescribeMessage.h"
#include "data/ExchangeTables.h"
#include "gateway/ClientAccess.h"
#include "gateway/ReplyCache.h"
#include "log/LogSink.h"

#include <optional>

using namespace Exchange;

namespace {

QString clientPrefix(const char *direction, const ClientConnection &client)
{
    return QLatin1String(direction) + client.address + u':' + QString::number(client.descriptor);
}

std::uint8_t byteAt(QByteArrayView bytes, qsizetype index)
{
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

void ClientGateway::answer(ClientConnection &client, QByteArrayView bytes, const QString &text)
{
    const ClientSockets::Delivery delivery = m_clients.sendToClient(client, bytes);
    if (!m_settings.logFlags.TCP_IP_Out || delivery == ClientSockets::Delivery::Refused)
        return;
    // The line claims only what the system has taken.
    m_log.WriteLog(clientPrefix(">IP:", client),
                   delivery == ClientSockets::Delivery::HandedOver ? text : text + QStringLiteral(" (čeká v agentovi)"));
}

void ClientGateway::HandleClientRead(ClientConnection &client, QByteArrayView request)
{
    if (request.isEmpty())
        return;
    // Rendered only for a line that is written: clients ask thousands of times a second.
    if (m_settings.logFlags.TCP_IP_In)
        m_log.WriteLog(clientPrefix("<IP:", client), DescribeMessage(true, request, 0, false));
    if (request.size() > MaxRequestLength) {
        m_log.WriteLog(QStringLiteral("!Err"), QStringLiteral("Příliš dlouhý požadavek TCP/IP (%1 bajtů), nebyl odeslán")
                                                   .arg(request.size()));
        ++m_counts.refused;
        return;
    }

    if (RefuseChange(request, client)) {
        ++m_counts.refused;
        return;
    }
    if (AnswerLineStatus(request, client) || AnswerAccounting(request, client) || AnswerFromCache(request, client)) {
        ++m_counts.answeredByAgent;
        return;
    }

    ++m_counts.passedToExchange;
    if (m_cycle.canSendNow())
        m_cycle.sendClientRequest(client.handle, request);
    else
        m_cycle.EnqueueRequest(RequestKind::Client, client.handle, request);
}

bool ClientGateway::RefuseChange(QByteArrayView request, ClientConnection &client)
{
    if (!m_readOnly || ClientAccess::isReadCommand(byteAt(request, 0)))
        return false;
    const char reply[] = {static_cast<char>(ClientAccess::RefusedErrorCode), static_cast<char>(byteAt(request, 1)),
                          static_cast<char>(byteAt(request, 2))};
    m_log.WriteLog(
        QStringLiteral("!Err"), QStringLiteral("Klient TCP/IP %1 smí jen číst, požadavek %2 odmítnut")
                                    .arg(clientPrefix("", client), DescribeMessage(true, request, 0, false)));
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
    const QString text = QStringLiteral("Stav linek");
    if (m_settings.logFlags.Com_In)
        m_log.WriteLog(QStringLiteral("<CCH"), text);
    answer(client, m_data.LineStatus(), text);
    return true;
}

bool ClientGateway::AnswerAccounting(QByteArrayView request, ClientConnection &client)
{
    const std::uint8_t command = byteAt(request, 0);
    if (command != CmdGetUct && command != CmdRepUct)
        return false;
    QByteArray bytes;
    std::optional<QString> text;  // the line sent, if any
    if (m_settings.SendUct && m_settings.ReadUct && !m_accounting.isEmpty()) {
        qint32 position = client.AccountingPosition;
        if (command == CmdRepUct)
            --position;
        // Lines dropped from the list meanwhile are skipped.
        position = qMax(position, m_accounting.FirstLineNumber);
        if (position < m_accounting.NextLineNumber) {
            const QByteArray &line = m_accounting.line(position);
            text = fromCp1250(line);
            bytes.append('\0').append(line);
            client.AccountingPosition = position + 1;
        }
    }
    bytes.append('\0');
    if (text)
        answer(client, bytes, *text);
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
    // Rendered the way clients' requests are, so it reads like the question it answers.
    const bool logged = m_settings.logFlags.Com_In || m_settings.logFlags.TCP_IP_Out;
    const QString rendered = logged ? DescribeMessage(true, entry.reply, byteAt(entry.request, 0), false) : QString();
    if (m_settings.logFlags.Com_In)
        m_log.WriteLog(QStringLiteral("<CCH"), rendered);
    answer(client, entry.reply, rendered);
    return true;
}

void ClientGateway::ReturnClientReply(const ExchangeRequest &request, QByteArrayView reply)
{
    ClientConnection *client = m_clients.FindClient(request.socketHandle);
    if (!client)
        return;
    const bool logged = m_settings.logFlags.Com_In || m_settings.logFlags.TCP_IP_Out;
    const QString rendered = logged ? DescribeMessage(false, reply, request.firstByte, false) : QString();
    if (m_settings.logFlags.Com_In)
        m_log.WriteLog(QStringLiteral("<COM"), rendered);
    answer(*client, reply, rendered);
}
