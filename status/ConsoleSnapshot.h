#pragma once

#include "status/StatusFigures.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// One line of the exchange as the agent last knew it.
struct ConsoleLine {
    QString number;
    // From the last line-status reply; none before one came, or when it
    // reported an error or was too short for this line.
    std::optional<int> status;
    // The counters last written (text, voice, fax, spare), each capped at
    // 255, and the true counts behind them.
    std::array<int, 4> mailbox{};
    std::array<qint64, 4> waiting{};

    bool operator==(const ConsoleLine &) const = default;
};

// The accounting download and its file.
struct ConsoleAccounting {
    bool reading = false;
    QString file;
    // The lines held for clients, oldest first, and the running number of
    // the first.
    QStringList lines;
    qint32 firstLineNumber = 0;
    std::optional<QString> lastStored;
    qint64 storageFailures = 0;
    bool storageFailing = false;
    QString lastStorageError;

    bool operator==(const ConsoleAccounting &) const = default;
};

// What the web console shows besides the log: the monitoring figures, the
// exchange's lines, the accounting and why mail is not ready. The engine
// fills one at a time; the HTTP side reads nothing else of it.
struct ConsoleSnapshot {
    StatusFigures figures;
    QString version;
    std::vector<ConsoleLine> lines;
    ConsoleAccounting accounting;
    QString mailNotReadyReason;

    bool operator==(const ConsoleSnapshot &) const = default;
};
