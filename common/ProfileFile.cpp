/*
 * Reads and edits settings text of [section] headers and name=value lines, decoded with
 * fromCp1250. The constructor loads the whole file once into m_content; every read scans those
 * bytes through forEachLine and parseLine, matching names without regard to case and counting only
 * the first section and first key of a name. A write instead re-reads the file from disk, changes
 * one line or inserts new ones while leaving every other byte, the line breaks and any byte-order
 * mark as they were, replaces the file, and only then takes the new bytes as m_content. Write
 * failures are thrown as ProfileWriteError.
 */
#include "common/ProfileFile.h"

#include "common/Cp1250.h"
#include "common/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <limits>

namespace {

// On Unix the owner is compared with the effective user id; elsewhere every file counts as the
// runner's own, so only the folder's writability can send replaceFile down the in-place path.
bool ownedBySomeoneElse(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    return info.ownerId() != ::geteuid();
#else
    Q_UNUSED(info);
    return false;
#endif
}

// On Unix asks the system to put the file's data on the disk before returning; elsewhere adds
// nothing to the flush already done.
void syncToDisk(QFile &file)
{
#ifdef Q_OS_UNIX
    ::fsync(file.handle());
#else
    Q_UNUSED(file);
#endif
}

// One physical line of the file: [start, end) holds its text, [end, next)
// its line break.
struct LineSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

enum class LineKind { Blank, Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;   // section or key name, trimmed
    QString value;  // key value, trimmed
};

// Classifies one trimmed line: empty is Blank; a line starting with '[' is a Section only if a ']'
// follows, otherwise Other; lines starting with ';' and lines with no '=' or '=' first are Other.
// For " Port = COM1 " it gives Key, name Port, value COM1.
ParsedLine parseLine(QByteArrayView bytes)
{
    const QString text = fromCp1250(bytes).trimmed();
    ParsedLine parsed;
    if (text.isEmpty()) {
        parsed.kind = LineKind::Blank;
        return parsed;
    }
    parsed.kind = LineKind::Other;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close > 0) {
            parsed.kind = LineKind::Section;
            // Text after ']' is ignored, so "[Set] x" names section Set, and "[]" is a Section
            // with an empty name.
            parsed.name = text.mid(1, close - 1).trimmed();
        }
        return parsed;
    }
    if (text.startsWith(u';'))
        return parsed;
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0)
        return parsed;
    parsed.name = text.left(equals).trimmed();
    if (parsed.name.isEmpty())
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.value = text.mid(equals + 1).trimmed();
    return parsed;
}

// Editors write a UTF-8 byte-order mark at the start; it is read as nothing
// and kept as it is when a value is written.
qsizetype byteOrderMarkLength(const QByteArray &content)
{
    return content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

template <typename Visit>
void forEachLine(const QByteArray &content, Visit visit)
{
    // Starting after the byte-order mark keeps it out of the first line's span, so rewriting that
    // line never touches the mark.
    qsizetype start = byteOrderMarkLength(content);
    while (start < content.size()) {
        qsizetype newline = content.indexOf('\n', start);
        LineSpan span;
        span.start = start;
        span.next = newline < 0 ? content.size() : newline + 1;
        span.end = newline < 0 ? content.size() : newline;
        // A '\r' before the '\n' belongs to the line break, so replacing a line keeps CRLF
        // endings; a last line without a break has end and next both at the content size.
        if (span.end > span.start && content.at(span.end - 1) == '\r')
            --span.end;
        // The visitor returns false to stop the scan early.
        if (!visit(span))
            return;
        start = span.next;
    }
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key of the first section of a name stands, or where a new key of
// that section belongs.
struct KeyLocation {
    bool sectionFound = false;
    qsizetype insertAt = 0;  // after the section's last non-blank line
    std::optional<LineSpan> keyLine;
    QString keyName;         // as spelled in the file
    QString value;
};

// insertAt starts just after the matching header and moves past each non-blank line of the
// section, comments and unparsed lines included, so a new key lands after the last written line
// rather than after blank lines before the next section.
KeyLocation locateKey(const QByteArray &content, const QString &section, const QString &key)
{
    KeyLocation found;
    bool inSection = false;
    forEachLine(content, [&](const LineSpan &span) {
        const ParsedLine line = parseLine(QByteArrayView(content).sliced(span.start, span.end - span.start));
        if (line.kind == LineKind::Section) {
            // The next header ends the first matching section; a later section of the same name is
            // never looked at.
            if (inSection)
                return false;
            inSection = sameName(line.name, section);
            if (inSection) {
                found.sectionFound = true;
                found.insertAt = span.next;
            }
            return true;
        }
        if (!inSection)
            return true;
        if (line.kind != LineKind::Blank)
            found.insertAt = span.next;
        // Only the first key of the name is taken; a repeat later in the section is neither read
        // nor rewritten.
        if (line.kind == LineKind::Key && !found.keyLine && sameName(line.name, key)) {
            found.keyLine = span;
            found.keyName = line.name;
            found.value = line.value;
        }
        return true;
    });
    return found;
}

// Keeps the file's own convention: CRLF if any line uses it, else LF, and CRLF when there is no
// line break at all, an empty file included.
QByteArray lineBreakOf(const QByteArray &content)
{
    if (content.contains("\r\n"))
        return "\r\n";
    if (content.contains('\n'))
        return "\n";
    return "\r\n";
}

// Strips one pair of matching quotes: 'abc' becomes abc, while a value opening with one kind of
// quote and closing with the other stays whole.
QString unquoted(const QString &value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// A line break inside a value would start a line of its own in the file.
QString singleLine(QString value)
{
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

}  // namespace

// Accepts an optional sign and decimal digits, or 0x and up to eight hexadecimal digits without a
// sign, and nothing else, not even spaces. The hex digits are taken as a 32-bit pattern, so
// 0xFFFFFFFF gives -1.
std::optional<qint64> parseProfileNumber(QStringView text)
{
    bool ok = false;
    // "0x" with no digits falls through to the decimal branch and fails there.
    if (text.size() > 2 && (text.startsWith(u"0x") || text.startsWith(u"0X"))) {
        const QStringView digits = text.sliced(2);
        if (digits.size() > 8 || digits.startsWith(u'+') || digits.startsWith(u'-'))
            return std::nullopt;
        const uint value = digits.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        return static_cast<int>(value);
    }
    const QStringView digits = text.startsWith(u'-') || text.startsWith(u'+') ? text.sliced(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (ok)
        return value;
    // More digits than any setting could mean: as far out of range as can be.
    return text.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// Numbers outside int, including the saturated values for overlong digit strings, give nothing, so
// readInteger falls back to its default for "99999999999999999999".
std::optional<int> parseProfileInteger(QStringView text)
{
    const std::optional<qint64> value = parseProfileNumber(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

ProfileFile::ProfileFile(QString path)
    : m_path(std::move(path))
{
    RegularFileContent content = readRegularFile(m_path, MaxFileSize);
    m_exists = content.exists;
    m_content = std::move(content.bytes);
    m_readError = std::move(content.error);
}

std::optional<QString> ProfileFile::findValue(const QString &section, const QString &key) const
{
    const KeyLocation location = locateKey(m_content, section, key);
    if (!location.keyLine)
        return std::nullopt;
    // Quotes are removed before the value is cut to MaxTextLength characters.
    return unquoted(location.value).left(MaxTextLength);
}

QStringList ProfileFile::sectionNames() const
{
    QStringList names;
    forEachLine(m_content, [&](const LineSpan &span) {
        const ParsedLine line = parseLine(QByteArrayView(m_content).sliced(span.start, span.end - span.start));
        // A name repeated across sections is listed once, compared without case, in the spelling
        // and order of its first appearance.
        if (line.kind == LineKind::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names << line.name;
        return true;
    });
    return names;
}

QStringList ProfileFile::keyNames(const QString &section) const
{
    QStringList names;
    bool inSection = false;
    bool seen = false;
    forEachLine(m_content, [&](const LineSpan &span) {
        const ParsedLine line = parseLine(QByteArrayView(m_content).sliced(span.start, span.end - span.start));
        if (line.kind == LineKind::Section) {
            // Only the first section of a name is read.
            if (inSection)
                return false;
            inSection = !seen && sameName(line.name, section);
            seen = seen || inSection;
        } else if (inSection && line.kind == LineKind::Key && !names.contains(line.name, Qt::CaseInsensitive)) {
            names << line.name;
        }
        return true;
    });
    return names;
}

bool ProfileFile::looksLikeUtf16() const
{
    // True for either two-byte order mark checked, or for more than eight zero bytes among the
    // first 64.
    return m_content.startsWith("\xFF\xFE") || m_content.startsWith("\xFE\xFF") || m_content.left(64).count('\0') > 8;
}

std::optional<QString> ProfileFile::readValue(const QString &section, const QString &key) const
{
    return findValue(section, key);
}

QString ProfileFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return findValue(section, key).value_or(defaultValue);
}

int ProfileFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const std::optional<QString> text = findValue(section, key);
    if (!text)
        return defaultValue;
    return parseProfileInteger(*text).value_or(defaultValue);
}

bool ProfileFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // The default becomes 1 or 0 for readInteger; any non-zero number is true, and text that is
    // not a number, such as yes, gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void ProfileFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void ProfileFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ProfileFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Starts from the file as it is now, not m_content, so changes made by others since
    // construction survive the write.
    QByteArray content = currentContentOnDisk();
    const QByteArray lineBreak = lineBreakOf(content);
    const KeyLocation location = locateKey(content, section, key);

    // An existing key keeps its spelling in the file; only a new key uses the caller's.
    const QString keyName = location.keyLine ? location.keyName : key;
    const QByteArray keyLine = toCp1250(keyName + u'=' + singleLine(value));

    if (location.keyLine) {
        // Only the line's text is replaced; its line break and every other line stay byte for
        // byte.
        content.replace(location.keyLine->start, location.keyLine->end - location.keyLine->start, keyLine);
    } else if (location.sectionFound) {
        QByteArray insertion = keyLine + lineBreak;
        // When the section's last line ends the file without a break, insertAt is the file's end
        // and a break goes first: for "[Set]\r\nPort=1" the new key is added as
        // "\r\nkey=value\r\n".
        if (location.insertAt > 0 && content.at(location.insertAt - 1) != '\n')
            insertion.prepend(lineBreak);
        content.insert(location.insertAt, insertion);
    } else {
        // A new section goes at the end after a blank line, and an unfinished last line first gets
        // its break, so "a=1" becomes "a=1\r\n\r\n[Section]\r\nkey=value\r\n".
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += lineBreak;
        if (!content.isEmpty())
            content += lineBreak;
        content += toCp1250(u'[' + section + u']') + lineBreak + keyLine + lineBreak;
    }
    replaceFile(content);
}

QByteArray ProfileFile::currentContentOnDisk() const
{
    RegularFileContent content = readRegularFile(m_path, MaxFileSize);
    // Never write over what could not be read: it may be a pipe or a device.
    if (!content.error.isEmpty())
        throw ProfileWriteError(QStringLiteral("Nelze číst soubor %1: %2").arg(m_path, content.error).toStdString());
    return std::move(content.bytes);
}

void ProfileFile::replaceFile(const QByteArray &content)
{
    // A new file by rename needs a writable folder and would be owned by
    // whoever runs the agent: where either would go wrong, the file is
    // rewritten where it is, keeping its owner and mode.
    const QFileInfo info(m_path);
    // Only an existing file can be rewritten in place; a missing one is always made through
    // QSaveFile.
    if (info.exists() && (!QFileInfo(info.absolutePath()).isWritable() || ownedBySomeoneElse(info))) {
        rewriteInPlace(content);
        return;
    }
    QSaveFile file(m_path);
    const auto fail = [&]() {
        // The reason is taken before the save is cancelled, which leaves the file on disk as it
        // was.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ProfileWriteError(QStringLiteral("Nelze zapsat soubor %1: %2").arg(m_path, reason).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (file.write(content) != content.size())
        fail();
    if (!file.flush() || !file.commit())
        fail();
    // m_content changes only after a successful commit, so after a thrown error reads still show
    // the earlier content.
    m_content = content;
    m_exists = true;
}

void ProfileFile::rewriteInPlace(const QByteArray &content)
{
    QFile file(m_path);
    const auto fail = [&]() {
        throw ProfileWriteError(
            QStringLiteral("Nelze zapsat soubor %1: %2").arg(m_path, file.errorString()).toStdString());
    };
    // The new content first, then the cut: a failure part-way leaves the old
    // tail rather than nothing.
    if (!file.open(QIODevice::ReadWrite))
        fail();
    // Opened ReadWrite so nothing is cut on open; the write goes over the old bytes from the start
    // and the resize then drops any old tail beyond the new content.
    if (file.write(content) != content.size() || !file.resize(content.size()) || !file.flush())
        fail();
    syncToDisk(file);
    m_content = content;
    m_exists = true;
}
