#pragma once

#include "log/EventSink.h"
#include "log/LogFlags.h"
#include "log/LogListModel.h"
#include "log/LogSink.h"

#include <QDateTime>
#include <QItemSelectionModel>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

class Clock;

// The agent's one reporting channel. Each event goes through the log
// switches, read at the moment of the event; an event let through becomes a
// line, rendered once, in a list of at most MaxLogLines lines that keeps the
// newest line selected and in view unless the user has selected an older
// one, and every sink gets it. The status bar shows the latest event.
//
// The lines, the selection and the status text are kept here and take effect
// at once; the list model, its selection and the shown status text follow at
// most ViewRefreshMs later, so that a busy agent pays for drawing a few times
// a second, not for every line. A window shows the model in a list view with
// this selection model, and the status text in its status bar.
class EventLog final : public QObject, public LogSink {
    Q_OBJECT
public:
    static constexpr int MaxLogLines = 500;
    static constexpr int ViewRefreshMs = 100;

    // flags: the log switches, read at each event.
    EventLog(const Clock &clock, const LogFlags &flags, QObject *parent = nullptr);

    // Sinks get every event, in the order they were added; they must outlive
    // their place here (removeSink).
    void addSink(EventSink &sink);
    void removeSink(EventSink &sink);

    void WriteLog(const LogEvent &event) override;
    void ShowStatus(const LogEvent &event) override;
    bool wants(Event event) const override;
    void Clear();

    int lineCount() const { return static_cast<int>(m_lines.size()); }
    const QString &line(int row) const { return m_lines.at(static_cast<size_t>(row)); }
    // The selected line, or -1 when none is.
    int selectedRow() const { return m_selected; }
    const QString &statusText() const;

    // What a view shows, as of the last refresh.
    QAbstractItemModel &model() { return m_model; }
    QItemSelectionModel &selectionModel() { return m_selection; }
    const QItemSelectionModel &selectionModel() const { return m_selection; }
    const QString &shownStatusText() const { return m_shownStatusText; }

    // Brings the model up to date now instead of at the next refresh.
    void refreshView();

signals:
    // The model was brought up to date; a view follows the newest line when
    // followsNewest is set.
    void refreshed(const QString &statusText, bool followsNewest);

private:
    void setStatus(const LogEvent &event);
    void append(QString line);
    void scheduleRefresh();
    void takeSelectionFromView();
    const QString &timeText(const QDateTime &at);

    const Clock &m_clock;
    const LogFlags &m_flags;
    std::vector<EventSink *> m_sinks;

    std::deque<QString> m_lines;
    int m_selected = -1;
    // The status bar's event; its text is made when someone reads it.
    std::optional<LogEvent> m_statusEvent;
    mutable std::optional<QString> m_statusText;

    // What the view's model lacks: lines dropped from its front and appended
    // at its end since the last refresh.
    LogListModel m_model;
    QItemSelectionModel m_selection{&m_model};
    QString m_shownStatusText;
    int m_droppedSinceRefresh = 0;
    int m_appendedSinceRefresh = 0;
    bool m_refreshing = false;
    QTimer m_refreshTimer;

    // The time text changes once a second; it is built once a second.
    qint64 m_cachedSecond = -1;
    QString m_cachedTimeText;
};
