#pragma once

#include "platform/ExclusiveAppend.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The small file beside the accounting file that says which line was stored
// last, so that after a crash or a stop the line the exchange repeats can be
// told from a new one. While a line is being appended it also names that
// line and the spot it goes to, so a crash in the middle can be resolved by
// looking at the spot. The accounting file itself cannot serve: billing
// software may take it away at any time.
struct AccountingJournal {
    static constexpr qint64 MaxBytes = 64 * 1024;

    struct Pending {
        QByteArray line;
        FileSpot spot;
    };

    std::optional<QByteArray> last;
    std::optional<Pending> pending;

    // Text with a checksum, so a torn or edited journal is recognised.
    QByteArray encode() const;
    // Nothing, with the reason, for bytes that are not a whole journal.
    static std::optional<AccountingJournal> decode(QByteArrayView bytes, QString *reason);

    static QString pathFor(const QString &accountingFile) { return accountingFile + QStringLiteral(".journal"); }
};
