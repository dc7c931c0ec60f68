/*
 * Renders the monitoring figures two ways. One is Prometheus text, which the Metrics helper builds
 * one metric at a time in call order; the other is a JSON object that the status output indents
 * and the console embeds. Each text metric carries the tarvo_agent_ prefix and its own HELP and
 * TYPE lines. An unknown optional figure is left out of the text but written as null in JSON. Mail
 * health comes last in both; without a health call the text keeps only mail_health_available and
 * the JSON shows null.
 */
#include "status/StatusFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>
#include <vector>

namespace {

// Nothing is grouped or checked for repeats, so each metric name is to be added once.
class Metrics {
public:
    void add(const char *name, const char *type, const char *help, qint64 value)
    {
        // Callers also pass bools, which convert to 0 or 1.
        addText(name, type, help, QByteArray::number(value));
    }
    void addTime(const char *name, const char *help, const std::optional<QDateTime> &time)
    {
        // Written as whole seconds since the Unix epoch; with no time the whole metric, HELP and
        // TYPE included, is left out.
        if (time)
            add(name, "gauge", help, time->toSecsSinceEpoch());
    }
    // A gauge that is left out while its value is unknown.
    void addKnown(const char *name, const char *help, const std::optional<qint64> &value)
    {
        if (value)
            add(name, "gauge", help, *value);
    }
    void addMilliseconds(const char *name, const char *help, const std::optional<qint64> &ms)
    {
        // Milliseconds become seconds with three decimals: 1234 ms is written as 1.234, and 5 ms
        // as 0.005.
        if (ms)
            addText(name, "gauge", help, QByteArray::number(double(*ms) / 1000.0, 'f', 3));
    }
    // A gauge of 1 whose labels say what is in use, as Prometheus' "info" metrics do.
    void addInfo(const char *name, const char *help, const std::vector<std::pair<const char *, QString>> &labels)
    {
        QByteArray text = "{";
        for (const auto &[label, value] : labels) {
            // text starts as the opening brace, so a comma goes before every label but the first.
            if (text.size() > 1)
                text += ',';
            text += QByteArray(label) + "=\"" + labelValue(value) + '"';
        }
        // The labels sit between the name and the constant value, as in
        // tarvo_agent_line_info{kind="serial"} 1.
        m_text += QByteArray("# HELP tarvo_agent_") + name + ' ' + help + "\n# TYPE tarvo_agent_" + name +
                  " gauge\ntarvo_agent_" + name + text + "} 1\n";
    }
    const QByteArray &text() const { return m_text; }

private:
    // A label's value escaped as the text format wants it: a host name
    // comes from Agent.ini.
    static QByteArray labelValue(const QString &value)
    {
        QByteArray out;
        for (const char c : value.toUtf8()) {
            // A backslash or double quote gets a backslash before it, and a line feed becomes the
            // two characters \n, so a"b is written a\"b. The bytes are those of UTF-8, so other
            // characters pass through as they are.
            if (c == '\\' || c == '"')
                out += '\\';
            out += c == '\n' ? QByteArray("\\n") : QByteArray(1, c);
        }
        return out;
    }

    void addText(const char *name, const char *type, const char *help, const QByteArray &value)
    {
        // Each metric is three lines: HELP, TYPE and one sample without labels.
        m_text += QByteArray("# HELP tarvo_agent_") + name + ' ' + help + "\n# TYPE tarvo_agent_" + name + ' ' + type +
                  "\ntarvo_agent_" + name + ' ' + value + '\n';
    }

    QByteArray m_text;
};

void addMailHealth(Metrics &m, const std::optional<MailHealthFigures> &health)
{
    // Written even without health figures, so monitoring reads 0 rather than finding nothing.
    m.add("mail_health_available", "gauge",
        "1 when the mail library reports its health, which the other mail_ figures come from.", health.has_value());
    if (!health)
        return;
    // The optional figures below are left out while unknown rather than written as 0.
    m.addKnown(
        "mail_spool_waiting", "Messages the mail library accepted and has not delivered yet.", health->spoolWaiting);
    m.addTime("mail_spool_oldest_timestamp_seconds", "When the oldest message waiting for delivery was accepted.",
        health->oldestWaitingSince);
    m.addKnown("mail_spool_oldest_age_seconds", "How long the oldest message has waited for delivery.",
        health->oldestWaitingAgeSeconds);
    m.addKnown(
        "mail_dead_letters", "Messages in the mail library's folder of undeliverable mail.", health->deadLetters);
    m.add("mail_delivery_failing", "gauge", "1 from a failed delivery until one succeeds again.",
        health->deliveryFailing);
    m.addTime(
        "mail_last_delivery_error_timestamp_seconds", "When a delivery last failed.", health->lastDeliveryErrorAt);
    m.addTime("mail_last_delivery_timestamp_seconds", "When a message was last delivered.", health->lastDeliveryAt);
    // An optional bool fits none of the helpers, so it is checked here and written as 0 or 1.
    if (health->backendReachable)
        m.add("mail_backend_reachable", "gauge", "1 when the last mailbox scan could read every mailbox.",
            *health->backendReachable);
    m.addTime("mail_last_scan_timestamp_seconds", "When the last mailbox scan ended.", health->lastScanAt);
    // Given in seconds, though the figure is held in milliseconds.
    m.addMilliseconds("mail_last_scan_duration_seconds", "How long the last mailbox scan took.", health->lastScanMs);
}

QJsonValue knownValue(const std::optional<qint64> &value)
{
    // An unknown value becomes null and keeps its key, where the text form leaves the metric out.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue timeValue(const std::optional<QDateTime> &time)
{
    // Converting to a fixed offset equal to the time's own keeps that offset, such as +02:00, in
    // the ISO text, along with milliseconds.
    return time ? QJsonValue(time->toOffsetFromUtc(time->offsetFromUtc()).toString(Qt::ISODateWithMs))
                : QJsonValue(QJsonValue::Null);
}

QJsonValue mailHealthValue(const std::optional<MailHealthFigures> &health)
{
    // Without a health call the whole value is null, not an object of nulls.
    if (!health)
        return QJsonValue::Null;
    return QJsonObject{
        {"initError", health->initError},
        {"spoolWaiting", knownValue(health->spoolWaiting)},
        {"oldestWaitingSince", timeValue(health->oldestWaitingSince)},
        {"oldestWaitingAgeSeconds", knownValue(health->oldestWaitingAgeSeconds)},
        {"deadLetters", knownValue(health->deadLetters)},
        {"deliveryFailing", health->deliveryFailing},
        {"lastDeliveryError", health->lastDeliveryError},
        {"lastDeliveryErrorAt", timeValue(health->lastDeliveryErrorAt)},
        {"lastDeliveryAt", timeValue(health->lastDeliveryAt)},
        {"backendReachable",
            health->backendReachable ? QJsonValue(*health->backendReachable) : QJsonValue(QJsonValue::Null)},
        {"lastScanAt", timeValue(health->lastScanAt)},
        {"lastScanMs", knownValue(health->lastScanMs)},
        {"scanError", health->scanError},
    };
}

}  // namespace

QByteArray prometheusText(const StatusFigures &f)
{
    Metrics m;
    m.add("exchange_up", "gauge", "1 while the exchange answers, 0 during an outage or before its first reply.",
          f.exchangeUp);
    m.add("serial_port_open", "gauge",
        "1 while the line to the exchange is open: its serial port, or its terminal server's connection.",
        f.serialPortOpen);
    // kind is always a label; host and port follow only when a host is set, so a tcp line to ts1
    // port 4001 gives {kind="tcp",host="ts1",port="4001"}.
    std::vector<std::pair<const char *, QString>> line{{"kind", f.lineKind}};
    if (!f.lineHost.isEmpty())
        line.insert(line.end(), {{"host", f.lineHost}, {"port", QString::number(f.linePort)}});
    m.addInfo("line_info",
        "The line to the exchange: its kind (serial, tcp or rfc2217), a terminal server's host "
        "and port.",
        line);
    // Every counter's name ends in _total and no gauge's does, as Prometheus naming expects.
    m.add("line_reconnects_total", "counter",
        "Times the line to the exchange was opened again after it was lost or failed to open.", f.lineReconnects);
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
    // Mail health follows mail_ready, so its metrics end the text.
    addMailHealth(m, f.mailHealth);
    return m.text();
}

QByteArray statusJson(const StatusFigures &f)
{
    // The same object the console embeds compactly, here indented for reading.
    return QJsonDocument(statusObject(f)).toJson(QJsonDocument::Indented);
}

QJsonObject statusObject(const StatusFigures &f)
{
    // lineHost and linePort are both null whenever the host is empty, so a port is never shown
    // without a host, even if linePort is set.
    return QJsonObject{
        {"exchangeUp", f.exchangeUp},
        {"linkState", f.linkState},
        {"serialPortOpen", f.serialPortOpen},
        {"lineKind", f.lineKind},
        {"lineHost", f.lineHost.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(f.lineHost)},
        {"linePort", f.lineHost.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(f.linePort)},
        {"lineReconnects", f.lineReconnects},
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
        {"mailHealth", mailHealthValue(f.mailHealth)},
    };
}
