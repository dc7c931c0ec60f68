#include "status/StatusFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class Metrics {
public:
    void add(const char *name, const char *type, const char *help, qint64 value)
    {
        m_text += QByteArray("# HELP tarvo_agent_") + name + ' ' + help + "\n# TYPE tarvo_agent_" + name + ' ' + type +
                  "\ntarvo_agent_" + name + ' ' + QByteArray::number(value) + '\n';
    }
    void addTime(const char *name, const char *help, const std::optional<QDateTime> &time)
    {
        if (time)
            add(name, "gauge", help, time->toSecsSinceEpoch());
    }
    const QByteArray &text() const { return m_text; }

private:
    QByteArray m_text;
};

QJsonValue timeValue(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(time->toOffsetFromUtc(time->offsetFromUtc()).toString(Qt::ISODateWithMs))
                : QJsonValue(QJsonValue::Null);
}

}  // namespace

QByteArray prometheusText(const StatusFigures &f)
{
    Metrics m;
    m.add("exchange_up", "gauge", "1 while the exchange answers, 0 during an outage or before its first reply.",
          f.exchangeUp);
    m.add("serial_port_open", "gauge", "1 while the serial port to the exchange is open.", f.serialPortOpen);
    m.addTime("last_good_reply_timestamp_seconds", "When the exchange last answered a request.", f.lastGoodReply);
    m.add("timeouts_total", "counter", "Own requests the exchange left unanswered.", f.timeouts);
    m.add("outages_total", "counter", "Times the exchange was declared unreachable.", f.outages);
    m.add("queue_length", "gauge", "Requests waiting for the serial line.", f.queueLength);
    m.add("clients_connected", "gauge", "Network clients connected to the gateway.", f.clientsConnected);
    m.add("client_requests_answered_by_agent_total", "counter",
          "Client requests answered from the agent's memory (line status, accounting, cache).", f.answeredByAgent);
    m.add("client_requests_passed_to_exchange_total", "counter", "Client requests sent on to the exchange.",
          f.passedToExchange);
    m.add("client_requests_refused_total", "counter", "Client requests refused (too long, or not allowed).",
          f.refusedRequests);
    m.add("accounting_lines_stored_total", "counter", "Accounting lines appended to the accounting file.",
          f.accountingLinesStored);
    m.addTime("last_accounting_line_timestamp_seconds", "When the last accounting line was stored.",
              f.lastAccountingLine);
    m.add("mail_ready", "gauge", "1 while the mail bridge is ready.", f.mailReady);
    return m.text();
}

QByteArray statusJson(const StatusFigures &f)
{
    const QJsonObject status{
        {"exchangeUp", f.exchangeUp},
        {"linkState", f.linkState},
        {"serialPortOpen", f.serialPortOpen},
        {"lastGoodReply", timeValue(f.lastGoodReply)},
        {"timeouts", f.timeouts},
        {"outages", f.outages},
        {"queueLength", f.queueLength},
        {"clientsConnected", f.clientsConnected},
        {"answeredByAgent", f.answeredByAgent},
        {"passedToExchange", f.passedToExchange},
        {"refusedRequests", f.refusedRequests},
        {"accountingLinesStored", f.accountingLinesStored},
        {"lastAccountingLine", timeValue(f.lastAccountingLine)},
        {"mailReady", f.mailReady},
    };
    return QJsonDocument(status).toJson(QJsonDocument::Indented);
}
