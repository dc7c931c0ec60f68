#pragma once

#include <QStringView>

#include <optional>

// A number of Agent.ini written in decimal digits only: no sign, no blanks,
// at most nine digits, so every value fits an int.
inline std::optional<int> decimalDigits(QStringView text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}
