/*
 * Reads a start-up file only after QFileInfo shows it is a readable regular file within maxBytes,
 * and returns either its bytes or a reason. A missing path gives no error, unless stat reports
 * EACCES: the file then counts as present but unreachable.
 */
#include "common/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

namespace {

// True only when stat fails with EACCES, as when a folder on the path denies search; other
// platforms give false.
bool pathBlocked(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) != 0 && errno == EACCES;
#else
    Q_UNUSED(path);
    return false;
#endif
}

}  // namespace

RegularFileContent readRegularFile(const QString &path, qint64 maxBytes)
{
    RegularFileContent content;
    const QFileInfo info(path);
    // QFileInfo::exists follows links, so a dangling link counts as present here and gets its own
    // error below.
    content.exists = info.exists() || info.isSymLink();
    if (!content.exists) {
        // A folder on the way that may not be passed hides the file: that
        // is no missing file.
        if (pathBlocked(path)) {
            content.exists = true;
            content.error = QStringLiteral("chybí právo projít složkou, v níž leží");
        }
        return content;
    }
    if (!info.exists())
        content.error = QStringLiteral("odkaz nevede na žádný soubor");
    else if (info.isDir())
        content.error = QStringLiteral("je to složka, ne soubor");
    else if (!info.isFile())
        content.error = QStringLiteral("není to obyčejný soubor");
    else if (!info.isReadable())
        content.error = QStringLiteral("chybí právo ke čtení");
    else if (info.size() > maxBytes)
        content.error = QStringLiteral("soubor je větší než %1 bajtů").arg(maxBytes);
    if (!content.error.isEmpty())
        return content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.error = QStringLiteral("nelze otevřít (%1)").arg(file.errorString());
        return content;
    }
    // Bounded even if the file grows meanwhile.
    content.bytes = file.read(maxBytes + 1);
    // With maxBytes 1048576, a file that grew to 1048577 bytes returns 1048577 and is rejected.
    if (content.bytes.size() > maxBytes) {
        content.bytes.clear();
        content.error = QStringLiteral("soubor je větší než %1 bajtů").arg(maxBytes);
    }
    return content;
}
