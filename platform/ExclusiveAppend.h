#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Where an append lands: the file's identity (device and inode where the
// system has them) and the offset at which the bytes go.
struct FileSpot {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 offset = 0;
};

// Runs once the file is open and held, before a byte is written; returning
// false (with a reason) cancels the append and leaves the file as it was.
using BeforeAppend = std::function<bool(const FileSpot &spot, QString *error)>;

// Appends bytes to a file that is created when missing and held with no
// sharing for the length of the call: another program holding it makes the
// call fail. Returns true only once the bytes are on the disk; a failed call
// leaves the file as it was, so a retry never doubles a partial write.
bool appendExclusively(
    const QString &path, QByteArrayView bytes, QString *error = nullptr, const BeforeAppend &beforeAppend = {});

// The bytes (at most length) at the spot, when the file at path is still the
// file of the spot; nothing when it is gone or another file took its name.
std::optional<QByteArray> readAtSpot(const QString &path, const FileSpot &spot, qint64 length);
