/*
 * Turns a console snapshot into one compact JSON object. The status part is the same object that
 * the status output indents, and the lines, accounting and mail become nested values. Absent
 * optional values are written as null, so every key is present.
 */
#include "status/ConsoleFormat.h"

#include "status/StatusFormat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

template <typename Numbers>
QJsonArray numberArray(const Numbers &numbers)
{
    QJsonArray array;
    // Widening to qint64 lets one template take both the int mailbox counters and the qint64
    // waiting counts.
    for (const auto number : numbers)
        array.append(qint64(number));
    return array;
}

QJsonArray linesValue(const std::vector<ConsoleLine> &lines)
{
    QJsonArray array;
    // A line with no known status still has the "status" key, set to null.
    for (const ConsoleLine &line : lines)
        array.append(QJsonObject{
            {"number", line.number},
            {"status", line.status ? QJsonValue(*line.status) : QJsonValue(QJsonValue::Null)},
            {"mailbox", numberArray(line.mailbox)},
            {"waiting", numberArray(line.waiting)},
        });
    return array;
}

QJsonObject accountingValue(const ConsoleAccounting &accounting)
{
    return QJsonObject{
        {"reading", accounting.reading},
        {"file", accounting.file},
        {"lines", QJsonArray::fromStringList(accounting.lines)},
        {"firstLineNumber", accounting.firstLineNumber},
        {"lastStored", accounting.lastStored ? QJsonValue(*accounting.lastStored) : QJsonValue(QJsonValue::Null)},
        {"storageFailures", accounting.storageFailures},
        {"storageFailing", accounting.storageFailing},
        {"lastStorageError", accounting.lastStorageError},
    };
}

}  // namespace

QByteArray consoleJson(const ConsoleSnapshot &snapshot)
{
    const QJsonObject console{
        {"status", statusObject(snapshot.figures)},
        {"version", snapshot.version},
        {"lines", linesValue(snapshot.lines)},
        {"accounting", accountingValue(snapshot.accounting)},
        {"mail", QJsonObject{{"notReadyReason", snapshot.mailNotReadyReason}}},
    };
    return QJsonDocument(console).toJson(QJsonDocument::Compact);
}
