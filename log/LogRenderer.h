#pragma once

#include "log/LogEvent.h"

#include <QDateTime>
#include <QString>

// The one place a line's text is made from an event.

// The four characters a line's prefix begins with: its category as a reader
// filters by it ("!Err", "<IP:", "Name").
QString categoryName(LogCategory category);
LogSeverity severityOf(LogCategory category);
LogCategory categoryOf(const LogEvent &event);

// The prefix of the event's line: the category, and for a client its
// address and socket handle ("<IP:10.0.0.5:3"), for a mailbox its owner
// ("Name:Novák").
QString prefixOf(const LogEvent &event);
// The text after the prefix.
QString textOf(const LogEvent &event);
// What the status bar shows for it: prefix, five spaces and text, or the
// text alone for the status bar's own texts.
QString statusTextOf(const LogEvent &event);

// The line as the window's list shows it: the time of day with its tenth of
// a second, two spaces, the prefix, a space and the text.
QString timeOfDayText(const QTime &time);
QString composeLine(const QString &timeText, int tenths, const QString &prefix, const QString &text);
QString formatLogLine(const QDateTime &at, const LogEvent &event);
