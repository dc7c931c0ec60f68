#include "engine/DescriptorBudget.h"

#include "status/StatusServer.h"

#include <algorithm>

int DescriptorBudget::mostClients(qint64 descriptorLimit)
{
    // A tiny limit (a test, a hand-set ulimit) still leaves half to clients.
    const qint64 reserved = std::min(ReservedForAgent + StatusServer::MostConnections, descriptorLimit / 2);
    return int(std::clamp<qint64>(descriptorLimit - reserved, 1, MostClientsEver));
}
