#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The accounting file and its journal: each line is appended with CR LF and
// made durable together with the journal's record of it, and the line
// stored last is known, across restarts too.
class AccountingStore {
public:
    // What the start-up check found beside the accounting file.
    enum class Journal {
        Missing,     // no journal: nothing is known
        Damaged,     // unreadable: nothing is known (see reason)
        Read,        // the line stored last is known
        Unverified,  // a crash came in the middle of an append to a file that
                     // has since been taken away: the line is taken as stored
    };
    struct Recovery {
        Journal journal = Journal::Missing;
        QString reason;
    };

    // Appends the line to the file; true once line and journal are on the
    // disk. On failure the file is as it was and reason says why.
    bool AppendAccountingLine(const QString &fileName, QByteArrayView line, QString *reason);

    // Reads the journal beside the file, as the start-up check does.
    Recovery recover(const QString &fileName);

    const std::optional<QByteArray> &lastStored() const { return m_last; }

private:
    std::optional<QByteArray> m_last;
    QString m_journalPath;  // where the journal was last read or written
};
