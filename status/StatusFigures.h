#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The figures an operator's monitoring reads from the agent.
struct StatusFigures {
    bool exchangeUp = false;  // a reply has come, and none of its outages is open
    QString linkState;        // the state of the tick's machine, by its name
    bool serialPortOpen = false;
    std::optional<QDateTime> lastGoodReply;
    qint64 timeouts = 0;
    qint64 outages = 0;
    qint64 queueLength = 0;
    qint64 clientsConnected = 0;
    qint64 answeredByAgent = 0;
    qint64 passedToExchange = 0;
    qint64 refusedRequests = 0;
    qint64 accountingLinesStored = 0;
    std::optional<QDateTime> lastAccountingLine;
    bool mailReady = false;
};
