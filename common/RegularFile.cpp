#include "common/RegularFile.h"

#include <QFile>
#include <QFileInfo>

RegularFileContent readRegularFile(const QString &path, qint64 maxBytes)
{
    RegularFileContent content;
    const QFileInfo info(path);
    content.exists = info.exists() || info.isSymLink();
    if (!content.exists)
        return content;
    if (!info.exists())
        content.error = QStringLiteral("odkaz nevede na žádný soubor");
    else if (!info.isFile())
        content.error = QStringLiteral("není to obyčejný soubor");
    else if (info.size() > maxBytes)
        content.error = QStringLiteral("soubor je větší než %1 bajtů").arg(maxBytes);
    if (!content.error.isEmpty())
        return content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.error = file.errorString();
        return content;
    }
    // Bounded even if the file grows meanwhile.
    content.bytes = file.read(maxBytes + 1);
    if (content.bytes.size() > maxBytes) {
        content.bytes.clear();
        content.error = QStringLiteral("soubor je větší než %1 bajtů").arg(maxBytes);
    }
    return content;
}
