#pragma once

#include <QtGlobal>

// How many descriptors (files, sockets) the process may hold open at once.
// A service manager starts services with a low soft limit (systemd: 1,024)
// and a high hard one; the agent raises the soft limit to the hard one at
// start, since every connected client holds one.
struct DescriptorLimit {
    qint64 soft = 0;
    qint64 hard = 0;
};

// The limits that hold now. Where the system has no such limit, both are a
// large number.
DescriptorLimit descriptorLimit();
// Raises the soft limit as far as the hard limit allows and returns the
// limits that hold afterwards.
DescriptorLimit raiseDescriptorLimit();
