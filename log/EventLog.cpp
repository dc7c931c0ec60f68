#include "log/EventLog.h"

#include "common/Clock.h"

#include <algorithm>

namespace {

QString timeOfDayText(const QTime &time)
{
    return time.toString(QStringLiteral("H:mm:ss"));
}

QString composeLine(const QString &timeText, int tenths, const QString &prefix, const QString &text)
{
    QString line;
    line.reserve(timeText.size() + 4 + prefix.size() + text.size());
    line += timeText;
    line += u'.';
    line += QChar(u'0' + tenths);
    line += QLatin1String("  ");
    line += prefix;
    line += u' ';
    line += text;
    return line;
}

}  // namespace

QString formatLogLine(const QDateTime &at, const QString &prefix, const QString &text)
{
    const QTime time = at.time();
    return composeLine(timeOfDayText(time), time.msec() / 100, prefix, text);
}

EventLog::EventLog(const Clock &clock, Mirror mirror, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_mirror(std::move(mirror))
{
    connect(&m_selection, &QItemSelectionModel::selectionChanged, this, [this]() { takeSelectionFromView(); });
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(ViewRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this]() { refreshView(); });
}

void EventLog::ShowStatus(const QString &prefix, const QString &text)
{
    SetStatusText(prefix + QLatin1String("     ") + text);
}

void EventLog::SetStatusText(const QString &text)
{
    m_statusText = text;
    scheduleRefresh();
}

QString EventLog::timeText(const QDateTime &at)
{
    const qint64 second = at.toSecsSinceEpoch();
    if (second != m_cachedSecond) {
        m_cachedSecond = second;
        m_cachedTimeText = timeOfDayText(at.time());
    }
    return m_cachedTimeText;
}

void EventLog::WriteLog(const QString &prefix, const QString &text)
{
    ShowStatus(prefix, text);
    const QDateTime now = m_clock.now();
    QString line = composeLine(timeText(now), now.time().msec() / 100, prefix, text);
    if (m_mirror)
        m_mirror(prefix, line);

    // The view follows the newest line while the last line (or, in an empty
    // list, no line) is selected.
    const bool follows = m_selected == lineCount() - 1;
    m_lines.push_back(std::move(line));
    if (m_lineObserver)
        m_lineObserver(m_lines.back());
    ++m_appendedSinceRefresh;
    if (follows)
        m_selected = lineCount() - 1;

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
    if (m_droppedSinceRefresh >= shown || m_appendedSinceRefresh > MaxLogLines) {
        m_model.reset(m_lines);
    } else {
        m_model.removeFirst(m_droppedSinceRefresh);
        const int appended = std::min(m_appendedSinceRefresh, lineCount());
        m_model.append(m_lines.end() - appended, m_lines.end());
    }
    m_droppedSinceRefresh = 0;
    m_appendedSinceRefresh = 0;

    if (m_selected < 0)
        m_selection.clear();
    else
        m_selection.setCurrentIndex(m_model.index(m_selected), QItemSelectionModel::ClearAndSelect);
    m_shownStatusText = m_statusText;
    m_refreshing = false;
    emit refreshed(m_shownStatusText, m_selected >= 0 && m_selected == lineCount() - 1);
}
