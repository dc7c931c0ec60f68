#pragma once

#include <QByteArray>
#include <QString>

// The content of a file the agent reads at start (Agent.ini, the accounting
// journal), or why it cannot be read: only a regular file of at most
// maxBytes. A pipe, a device or a huge file would stall or exhaust the agent.
// A file that does not exist reads as empty, without an error.
struct RegularFileContent {
    bool exists = false;
    QByteArray bytes;
    QString error;
};
RegularFileContent readRegularFile(const QString &path, qint64 maxBytes);
