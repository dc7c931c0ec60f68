#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The mail library's state as its health call last reported it; what the
// library cannot know is none.
struct MailHealthFigures {
    QString initError;  // why the library did not start; empty when it did
    std::optional<qint64> spoolWaiting;
    std::optional<QDateTime> oldestWaitingSince;  // none while nothing waits
    std::optional<qint64> oldestWaitingAgeSeconds;
    std::optional<qint64> deadLetters;
    bool deliveryFailing = false;
    QString lastDeliveryError;
    std::optional<QDateTime> lastDeliveryErrorAt;
    std::optional<QDateTime> lastDeliveryAt;
    std::optional<bool> backendReachable;  // none until a mailbox scan has ended
    std::optional<QDateTime> lastScanAt;
    std::optional<qint64> lastScanMs;
    QString scanError;  // why the last scan did not read every mailbox; empty when it did

    bool operator==(const MailHealthFigures &) const = default;
};

// The figures an operator's monitoring reads from the agent.
struct StatusFigures {
    bool exchangeUp = false;  // a reply has come, and none of its outages is open
    QString linkState;        // the state of the tick's machine, by its name
    bool serialPortOpen = false;  // the line to the exchange, a device or a network connection
    // Which line that is: "serial" (a device of this machine), "tcp" (a
    // terminal server's raw TCP port) or "rfc2217" (one with the Telnet COM
    // port control); a network line's host and port, and how often the
    // line was opened again after it was lost or failed to open.
    QString lineKind;
    QString lineHost;
    int linePort = 0;
    qint64 lineReconnects = 0;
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
    // None when the mail library has no health call.
    std::optional<MailHealthFigures> mailHealth;

    bool operator==(const StatusFigures &) const = default;
};
