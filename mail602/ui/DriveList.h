#pragma once

#include <QString>
#include <QStringList>

// What the folder picker offers as drives: on Windows the drive letters, on
// Linux "/" and the roots of the mounted volumes.
QStringList driveRoots();

// The root of `roots` that holds `folder`: the longest one that is the
// folder or one of its parents; the first root when none is.
QString driveOf(const QString &folder, const QStringList &roots);

// The folder the picker opens on: `path` made absolute and clean, or its
// nearest existing parent when it does not exist (a path from Agent.ini may
// name anything); the current folder for an empty path.
QString existingFolder(const QString &path);
