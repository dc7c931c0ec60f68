#pragma once

#include <QtGlobal>

// How the descriptors the process may hold are shared out. Every gateway
// client holds one; the rest of the agent needs some at any moment: the
// standard streams and the journal, the event loop's own, the serial port,
// the accounting file with its journal and folder, the listening sockets,
// the status endpoint's clients and the mail library's files and
// connections. Clients get what is left, so that a crowd of them never
// leaves the accounting file or the serial port without one.
namespace DescriptorBudget {

// Held back for everything but the gateway's and the status endpoint's clients.
constexpr qint64 ReservedForAgent = 64;
// However many descriptors there are: each client costs memory as well.
constexpr int MostClientsEver = 4096;

// The most gateway clients at once, for a soft descriptor limit.
int mostClients(qint64 descriptorLimit);

}  // namespace DescriptorBudget
