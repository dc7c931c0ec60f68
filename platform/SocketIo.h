#pragma once

#include <QtGlobal>

// Reads and writes on a connected, non-blocking socket that the agent took
// itself (platform/AcceptConnection.h), without waiting and without a
// signal when the peer has gone.
namespace SocketIo {

// What a read gave: bytes, the peer's end of sending, nothing yet, or a
// failure (a reset connection).
struct Received {
    enum class Outcome { Bytes, PeerDone, NothingYet, Failed };
    Outcome outcome = Outcome::NothingYet;
    qsizetype count = 0;
};
Received receive(qintptr descriptor, char *buffer, qsizetype capacity);

// How many of the bytes the system took (0 when it has no room now), or -1
// when the connection is broken.
qsizetype send(qintptr descriptor, const char *data, qsizetype size);

// Bytes sent and not yet acknowledged by the peer (a peer that stops
// reading lets them grow), or -1 where the system does not tell.
qint64 unsentBytes(qintptr descriptor);

}  // namespace SocketIo
