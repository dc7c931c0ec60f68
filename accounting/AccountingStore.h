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
    // What the start-up found at the end of the accounting file and did
    // about it, so that every call is one whole line, once.
    enum class Tail {
        Whole,      // the file ends with a line end (or is empty, or missing)
        Completed,  // a line cut off by a crash, the one the journal names: its rest written
        Ended,      // a line the agent did not write: a line end added after it
        Owed,       // one of the two could not be written: the next line starts with a line end
    };
    struct Recovery {
        Journal journal = Journal::Missing;
        QString reason;
        Tail tail = Tail::Whole;
        QString tailError;  // why the file's end could not be mended
    };

    // Appends the line to the file; true once line and journal are on the
    // disk. On failure the file is as it was and reason says why.
    bool AppendAccountingLine(const QString &fileName, QByteArrayView line, QString *reason);

    // Reads the journal beside the file, as the start-up check does.
    Recovery recover(const QString &fileName);

    const std::optional<QByteArray> &lastStored() const { return m_last; }

private:
    // A line a crash cut off in the middle: the journal names it, and so
    // many of its bytes are in the file.
    struct CutOff {
        QByteArray line;
        qsizetype written = 0;
    };
    Recovery readJournal(const QString &fileName, std::optional<CutOff> *cutOff);
    void settleTail(const QString &fileName, const std::optional<CutOff> &cutOff, Recovery &recovery);

    std::optional<QByteArray> m_last;
    // The file ended inside a line that could not be ended at the start.
    bool m_lineEndOwed = false;
    QString m_journalPath;  // where the journal was last read or written
};
