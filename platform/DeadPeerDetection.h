#pragma once

#include <QtGlobal>

// A connection whose peer vanished without a word (a cable pulled, a
// terminal server switched off) looks alive for ever: nothing comes, and
// what is sent waits for an acknowledgement. The system is told to find
// out: keepalive probes once the connection has been idle idleSeconds,
// every intervalSeconds, count of them; and data or probes unacknowledged
// for userTimeoutMs end the connection with an error. False when the
// system refused any of it; where a system lacks a setting, it is left out.
struct DeadPeerTimes {
    int idleSeconds = 5;
    int intervalSeconds = 2;
    int count = 3;
    int userTimeoutMs = 10000;
};
bool detectDeadPeer(qintptr descriptor, const DeadPeerTimes &times);
