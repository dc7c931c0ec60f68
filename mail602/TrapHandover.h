#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// The TRAP records the agent has handed to the mail library and the
// exchange has not yet confirmed emptied, by record index, kept in a small
// file that each change replaces atomically. A record read again after a
// crash, byte for byte the one handed over, is emptied without a second
// mail.
class TrapHandover {
public:
    static constexpr int RecordCount = 4;  // the exchange's TRAP records
    static constexpr qint64 MaxBytes = 64 * 1024;
    static constexpr qsizetype MaxRecordBytes = 4096;
    static inline const QString FileName = QStringLiteral("Trapy.journal");

    using Records = std::array<std::optional<QByteArray>, RecordCount>;

    // Text with a checksum, so a torn or edited file is recognised.
    static QByteArray encode(const Records &records);
    // Nothing, with the reason, for bytes that are not a whole file.
    static std::optional<Records> decode(QByteArrayView bytes, QString *reason);

    explicit TrapHandover(const QString &path)
        : m_path(path)
    {
    }

    // What the last run left: false, with the reason, when the file exists
    // but cannot be believed; then nothing is remembered.
    bool load(QString *reason);

    const QString &path() const { return m_path; }
    static bool covers(std::uint8_t index) { return index < RecordCount; }
    bool holds(std::uint8_t index, QByteArrayView record) const;
    bool holdsAny(std::uint8_t index) const { return covers(index) && m_records[index].has_value(); }
    int count() const;

    // Each change is kept in memory whatever happens; true once it is on
    // the disk too.
    bool remember(std::uint8_t index, QByteArrayView record, QString *error);
    bool forget(std::uint8_t index, QString *error);

private:
    bool store(QString *error) const;

    QString m_path;
    Records m_records;
};
