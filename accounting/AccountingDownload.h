#pragma once

#include "accounting/AccountingLines.h"
#include "accounting/AccountingStore.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

struct AgentSettings;
class LogSink;
class TData;

// Takes the exchange's accounting lines into the accounting file and the
// list that clients read from. Whenever the agent cannot know whether the
// exchange handed a line out that is not stored, the next request is RepUCT
// (TData::RepeatAccounting), and its answer is stored unless it is the line
// stored last.
class AccountingDownload {
public:
    AccountingDownload(const AgentSettings &settings, LogSink &log, TData &data);

    // The start-up check: with a journal beside the accounting file the
    // first request asks for the exchange's last line again.
    void checkJournal();
    // An accounting request went out: until its answer is in, a line may
    // have been handed out.
    void requestSent();
    // repeated: the reply answers RepUCT.
    void HandleAccountingReply(QByteArrayView reply, bool repeated = false);

    const AccountingStore &store() const { return m_store; }
    // Lines appended to the accounting file since the start; the handler
    // hears of each as it is stored.
    qint64 linesStored() const { return m_linesStored; }
    void setLineStoredHandler(std::function<void()> handler) { m_lineStored = std::move(handler); }
    // Appends that failed since the start, whether the last one did, and why
    // the last failure happened.
    qint64 storageFailures() const { return m_storageFailures; }
    bool storageFailing() const { return m_storeFailing; }
    const QString &lastStorageError() const { return m_lastStorageError; }
    AccountingLines lines;

private:
    bool storeLine(QByteArrayView line);
    void reportTail(const AccountingStore::Recovery &recovery);

    const AgentSettings &m_settings;
    LogSink &m_log;
    TData &m_data;
    AccountingStore m_store;
    bool m_storeFailing = false;
    qint64 m_linesStored = 0;
    qint64 m_storageFailures = 0;
    QString m_lastStorageError;
    std::function<void()> m_lineStored;
};
