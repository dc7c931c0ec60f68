#pragma once

#include <QByteArrayView>
#include <QString>

// When the new content of a replaced file may be seen.
enum class ReplaceVisibility {
    // Only once it is on the disk: a crash of the machine at any instant
    // leaves either the old or the new content, never a mixture.
    WhenDurable,
    // As soon as it is written, by a process started after this one dies at
    // any instant; on the disk too when the call returns. A machine that
    // loses power before then may leave a file that is neither, which its
    // reader must recognise (a checksum) and refuse.
    AtOnce,
};

// Replaces the whole file with bytes; true once the new content and its
// name are on the disk.
bool replaceDurably(const QString &path, QByteArrayView bytes, QString *error = nullptr,
    ReplaceVisibility visibility = ReplaceVisibility::WhenDurable);
