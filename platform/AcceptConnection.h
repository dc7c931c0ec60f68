#pragma once

#include <QString>
#include <QtGlobal>

// Takes one waiting connection off a non-blocking listening socket, telling
// apart what the caller must treat differently: nothing waiting, one
// connection lost before it was taken (try the next), and a failure that
// would repeat at once (no descriptors left), on which accepting must pause.
struct AcceptResult {
    enum class Outcome { Accepted, NoneWaiting, ConnectionLost, Failed };
    Outcome outcome = Outcome::NoneWaiting;
    qintptr descriptor = -1;  // the new connection, non-blocking, when Accepted
    QString peerAddress;      // its remote address, as text, when Accepted
    QString error;            // the system's reason otherwise
};

AcceptResult acceptConnection(qintptr listener);
void closeConnection(qintptr descriptor);
// Ends a connection in both directions without closing its descriptor, for
// a connection another library owns: it sees the end and closes it itself.
void shutDownConnection(qintptr descriptor);
// The peer of a connected socket has closed it or reset it, and nothing it
// sent is left to read. Asked before the event loop has told.
bool peerHasClosed(qintptr descriptor);
