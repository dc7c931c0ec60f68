#pragma once

#include <QDateTime>

#include <optional>

// What monitoring watches of the link to the exchange, since the start.
struct LinkStatistics {
    qint64 timeouts = 0;  // own requests given up
    qint64 outages = 0;   // times the exchange was declared unreachable
    std::optional<QDateTime> lastGoodReply;
};
