/*
 * Moves the calling process into a new network namespace and configures it with ip commands run
 * through std::system(). The outcome is kept in one function-local static string, which
 * networkNamespaceProblem() hands back. The string starts with a not-entered message, takes the
 * first failure, and is emptied only after every required command has returned 0.
 */
#include "support/NetworkNamespace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>

namespace {

QString &problem()
{
    static QString text = QStringLiteral("the network namespace was not entered");
    return text;
}

}  // namespace

QString enterNetworkNamespace()
{
    // unshare() fails without the needed privilege, and errno's text goes into the message.
    if (::unshare(CLONE_NEWNET) != 0) {
        problem() = QStringLiteral("cannot make a network namespace here: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return problem();
    }
    // No thread exists yet, so a shell is safe to run; iproute2 comes with scripts/setup.sh.
    const char *const commands[] = {
        "ip link set lo up",
        "ip link add agenttest0 type veth peer name agenttest1",
        "ip address add 169.254.77.1/32 dev agenttest0",
        "ip link set agenttest0 up",
        "ip link set agenttest1 up",
    };
    for (const char *command : commands) {
        if (std::system(command) != 0) {
            problem() =
                QStringLiteral("cannot set up the network namespace: \"%1\" failed").arg(QLatin1String(command));
            return problem();
        }
    }
    // IPv6 only where the system has it.
    static_cast<void>(std::system("ip -6 address add fd00:77::1/128 dev agenttest0 nodad 2>/dev/null"));
    problem().clear();
    return {};
}

const QString &networkNamespaceProblem()
{
    return problem();
}
