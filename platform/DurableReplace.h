#pragma once

#include <QByteArrayView>
#include <QString>

// Replaces the whole file with bytes so that a crash at any instant leaves
// either the old or the new content, never a mixture; true once the new
// content and its name are on the disk.
bool replaceDurably(const QString &path, QByteArrayView bytes, QString *error = nullptr);
