/*
 * Turns raw fields of the library's health record into values fit to show: printable text, times
 * within a calendar range, and non-negative counts.
 */
#include "mail602/MailHealth.h"

#include "common/Cp1250.h"
#include "mail602/RecordText.h"

namespace {

// The first second of the year 10000: later times are no dates.
constexpr std::int64_t kEndOfDates = 253402300800;

}  // namespace

QString healthText(const char (&field)[AGENTKV_HEALTH_TEXT])
{
    QString text = fromCp1250(fieldText(field));
    for (QChar &c : text)
        if (!c.isPrint())
            c = u' ';
    return text;
}

std::optional<QDateTime> healthTime(std::int64_t secondsSinceEpoch)
{
    // Zero, negative times and anything from the year 10000 on give no date.
    if (secondsSinceEpoch <= 0 || secondsSinceEpoch >= kEndOfDates)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
}

std::optional<qint64> healthCount(std::int32_t count)
{
    return count < 0 ? std::nullopt : std::optional<qint64>(count);
}
