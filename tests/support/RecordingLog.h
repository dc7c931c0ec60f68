#pragma once

#include "log/EventLog.h"
#include "log/LogSink.h"
#include "support/ManualClock.h"

#include <QList>
#include <QStringList>

// Keeps what the code under test reported, through a real log with the
// given switches (the defaults when none are given): the events that became
// lines, each such line without the time ("prefix text"), and the status
// bar's last text.
class RecordingLog final : public LogSink, private EventSink {
public:
    RecordingLog() : RecordingLog(m_defaults) {}
    explicit RecordingLog(const LogFlags &flags) : m_log(m_clock, flags) { m_log.addSink(*this); }

    void WriteLog(const LogEvent &event) override
    {
        m_log.WriteLog(event);
        status = m_log.statusText();
    }
    void ShowStatus(const LogEvent &event) override
    {
        m_log.ShowStatus(event);
        status = m_log.statusText();
    }
    bool wants(Event event) const override { return m_log.wants(event); }

    QStringList takeLines()
    {
        QStringList taken;
        taken.swap(lines);
        events.clear();
        return taken;
    }

    QList<LogEvent> events;
    QStringList lines;
    QString status;

private:
    void take(const LogEvent &event, const LoggedLine *line) override
    {
        if (!line)
            return;
        events << event;
        lines << line->prefix + QLatin1Char(' ') + line->text;
    }

    LogFlags m_defaults;
    ManualClock m_clock;
    EventLog m_log;
};
