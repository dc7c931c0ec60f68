/*
 * Works out what the folder picker offers and where it opens. driveRoots gathers drive and volume
 * roots, driveOf picks the root that holds a folder, and existingFolder walks a path upward until
 * it names a folder that exists.
 */
#include "mail602/ui/DriveList.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

QStringList driveRoots()
{
    QStringList roots;
    for (const QFileInfo &drive : QDir::drives())
        roots << drive.absoluteFilePath();
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // A container binds single files too; only folders hold folders.
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir())
            roots << QDir::cleanPath(volume.rootPath());
    }
    // Sorted for the list's order; a root reported both as a drive and as a volume appears once.
    std::sort(roots.begin(), roots.end());
    roots.removeDuplicates();
    return roots;
}

QString driveOf(const QString &folder, const QStringList &roots)
{
    const QString clean = QDir::cleanPath(folder);
    QString best;
    for (const QString &root : roots) {
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        const bool holds = clean == QDir::cleanPath(root) || clean.startsWith(prefix);
        if (holds && root.size() > best.size())
            best = root;
    }
    if (best.isEmpty() && !roots.isEmpty())
        return roots.first();
    return best;
}

QString existingFolder(const QString &path)
{
    if (path.isEmpty())
        return QDir::currentPath();
    QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        // A root that does not exist is its own parent; stopping there ends the climb.
        if (parent == folder)
            return QDir::currentPath();
        folder = parent;
    }
    return folder;
}
