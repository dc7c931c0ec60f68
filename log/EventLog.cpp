/*
 * Gates each event, renders the lines that pass, hands them to the sinks, and keeps them with the
 * selection and status. WriteLog() checks the event's gate. Blocked events go to the sinks with no
 * line, and set the status only when statusAlways is set. Passed events set the status, are
 * rendered once into a LoggedLine, go to every sink, and are appended to a deque capped at
 * MaxLogLines. The status change starts the single-shot refresh timer. refreshView() then patches
 * the list model using the counts of lines dropped and appended since the last refresh. Selections
 * the user makes in the view are mapped back through those counts.
 */
#include "log/EventLog.h"

#include "common/Clock.h"
#include "log/LogCatalogue.h"
#include "log/LogGates.h"
#include "log/LogRenderer.h"

#include <algorithm>

EventLog::EventLog(const Clock &clock, const LogFlags &flags, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_flags(flags)
{
    // refreshView() and Clear() set m_refreshing, so selection changes they cause themselves are
    // not taken as the user's choice.
    connect(&m_selection, &QItemSelectionModel::selectionChanged, this, [this]() { takeSelectionFromView(); });
    // The timer is single-shot and only started when idle, so it fires at most once per 100 ms. A
    // steady stream of events does not keep postponing it.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(ViewRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this]() { refreshView(); });
}

void EventLog::addSink(EventSink &sink)
{
    m_sinks.push_back(&sink);
}

void EventLog::removeSink(EventSink &sink)
{
    m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), &sink), m_sinks.end());
}

bool EventLog::wants(Event event) const
{
    const EventDefinition &definition = definitionOf(event);
    return definition.statusAlways || gateOpen(definition.gate, m_flags);
}

void EventLog::ShowStatus(const LogEvent &event)
{
    setStatus(event);
}

void EventLog::setStatus(const LogEvent &event)
{
    m_statusEvent = event;
    // The status text is built lazily in statusText(), so a burst of events renders only the one
    // that is read.
    m_statusText.reset();
    scheduleRefresh();
}

const QString &EventLog::statusText() const
{
    if (!m_statusText)
        m_statusText = m_statusEvent ? statusTextOf(*m_statusEvent) : QString();
    return *m_statusText;
}

const QString &EventLog::timeText(const QDateTime &at)
{
    const qint64 second = at.toSecsSinceEpoch();
    // Lines within the same second reuse the cached text. The clock text is built once per second,
    // not once per line.
    if (second != m_cachedSecond) {
        m_cachedSecond = second;
        m_cachedTimeText = timeOfDayText(at.time());
    }
    return m_cachedTimeText;
}

void EventLog::WriteLog(const LogEvent &event)
{
    const EventDefinition &definition = definitionOf(event.event);
    // A closed gate means no line, no list entry and no clock reading. Sinks still see the event,
    // with a null line.
    if (!gateOpen(definition.gate, m_flags)) {
        if (definition.statusAlways)
            setStatus(event);
        for (EventSink *sink : m_sinks)
            sink->take(event, nullptr);
        return;
    }
    setStatus(event);
    // One clock reading and one rendering serve every sink.
    LoggedLine logged;
    logged.when = m_clock.now();
    logged.category = definition.category;
    logged.severity = severityOf(definition.category);
    logged.prefix = prefixOf(event);
    logged.text = textOf(event);
    logged.line =
        composeLine(timeText(logged.when), logged.when.time().msec() / 100, logged.prefix, logged.text);
    for (EventSink *sink : m_sinks)
        sink->take(event, &logged);
    // The line is moved only after every sink has had its reference to it.
    append(std::move(logged.line));
}

void EventLog::append(QString line)
{
    // The view follows the newest line while the last line (or, in an empty
    // list, no line) is selected.
    const bool follows = m_selected == lineCount() - 1;
    m_lines.push_back(std::move(line));
    ++m_appendedSinceRefresh;
    if (follows)
        m_selected = lineCount() - 1;

    // At 501 lines the oldest goes. A selection at row 5 becomes row 4, the same line. A selection
    // at row 0 was on the dropped line and becomes -1.
    if (lineCount() > MaxLogLines) {
        m_lines.pop_front();
        ++m_droppedSinceRefresh;
        // The same line stays selected; a dropped one leaves none selected.
        m_selected = m_selected > 0 ? m_selected - 1 : -1;
    }
}

void EventLog::Clear()
{
    m_lines.clear();
    m_selected = -1;
    m_droppedSinceRefresh = 0;
    m_appendedSinceRefresh = 0;
    // The model is emptied at once rather than at the next refresh. The status event is kept.
    m_refreshing = true;
    m_model.clear();
    m_refreshing = false;
}

void EventLog::scheduleRefresh()
{
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void EventLog::takeSelectionFromView()
{
    if (m_refreshing)
        return;
    // The user picked a row of the list as last shown; lines dropped since
    // then have moved every row up.
    const QModelIndexList rows = m_selection.selectedRows();
    const int shownRow = rows.isEmpty() ? -1 : rows.constFirst().row();
    const int row = shownRow - m_droppedSinceRefresh;
    m_selected = shownRow >= 0 && row >= 0 && row < lineCount() ? row : -1;
}

void EventLog::refreshView()
{
    m_refreshTimer.stop();
    m_refreshing = true;
    const int shown = m_model.count();
    // A full reset is needed when every shown row has been dropped, or when more lines were
    // appended than are kept. Otherwise the model is patched. For example, 500 shown, 2 dropped
    // and 2 appended removes the first 2 rows and appends the last 2 lines.
    if (m_droppedSinceRefresh >= shown || m_appendedSinceRefresh > MaxLogLines) {
        m_model.reset(m_lines);
    } else {
        m_model.removeFirst(m_droppedSinceRefresh);
        const int appended = std::min(m_appendedSinceRefresh, lineCount());
        m_model.append(m_lines.end() - appended, m_lines.end());
    }
    m_droppedSinceRefresh = 0;
    m_appendedSinceRefresh = 0;

    // The model now matches m_lines, so m_selected can be used as a model row directly.
    if (m_selected < 0)
        m_selection.clear();
    else
        m_selection.setCurrentIndex(m_model.index(m_selected), QItemSelectionModel::ClearAndSelect);
    m_shownStatusText = statusText();
    m_refreshing = false;
    // Follows only when there is a last line and it is the selected one.
    emit refreshed(m_shownStatusText, m_selected >= 0 && m_selected == lineCount() - 1);
}
