#pragma once

#include "mail602/AgentKvAbi.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// Readings of the mail library's health record. The record is the
// library's: every field is checked before the agent shows or logs it.

// A text in one line: code page 1250, what does not print as spaces.
QString healthText(const char (&field)[AGENTKV_HEALTH_TEXT]);
// A time; none for 0 ("never") and for what no clock shows.
std::optional<QDateTime> healthTime(std::int64_t secondsSinceEpoch);
// A count; none when the library cannot know it (below zero).
std::optional<qint64> healthCount(std::int32_t count);
