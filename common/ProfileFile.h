#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// Raised when Agent.ini cannot be written; the application's error display
// shows it.
class ProfileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Agent.ini with the semantics of the Windows profile functions: sections and
// keys match without regard to case, the first occurrence of a section or key
// counts, values are trimmed and may be quoted, text is code page 1250 on disk.
// A write replaces only the line of its key and replaces the whole file
// atomically, so a crash or a full disk never leaves half a file behind.
class ProfileFile {
public:
    static constexpr int MaxTextLength = 2047;
    // Far more than any Agent.ini holds; a larger file is no profile.
    static constexpr qint64 MaxFileSize = 1 << 20;

    // Reads only a regular file of at most MaxFileSize bytes: a pipe, a
    // device or a huge file would stall or exhaust the agent at start.
    explicit ProfileFile(QString path);

    const QString &path() const { return m_path; }
    bool exists() const { return m_exists; }
    // Why a file that exists could not be read (its keys then take their
    // defaults); empty when it was read or does not exist.
    const QString &readError() const { return m_readError; }

    // The sections in the file's order, each name once; the keys of the
    // first section of a name (the one a read takes its values from).
    QStringList sectionNames() const;
    QStringList keyNames(const QString &section) const;
    // Text with a byte-order mark or zero bytes of UTF-16, which the agent
    // cannot read.
    bool looksLikeUtf16() const;
    // The value as stored, or nothing when the key is missing.
    std::optional<QString> readValue(const QString &section, const QString &key) const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

private:
    std::optional<QString> findValue(const QString &section, const QString &key) const;
    QByteArray currentContentOnDisk() const;
    void replaceFile(const QByteArray &content);
    void rewriteInPlace(const QByteArray &content);

    QString m_path;
    QByteArray m_content;
    bool m_exists = false;
    QString m_readError;
};

// Decimal, or hexadecimal after "0x"/"0X" when longer than two characters;
// anything else is not a number. A decimal number too long for 64 bits reads
// as the largest (or smallest) there is.
std::optional<qint64> parseProfileNumber(QStringView text);
// The same, when it fits an int; otherwise not a number.
std::optional<int> parseProfileInteger(QStringView text);
