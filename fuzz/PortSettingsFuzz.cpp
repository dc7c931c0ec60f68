// Reads arbitrary text as the Port value of Agent.ini (Latin-1, so every
// byte is a character) the ways the agent does: cut into device and mode,
// the network address parsed, the mode parsed. Checks that the parts put
// together give the text back, and that an address that parses is shown as
// one that parses to the same.

#include "FuzzCheck.h"

#include "link/CommMode.h"
#include "link/LineAddress.h"

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString settings = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const PortSettingsParts parts = splitPortSettings(settings);
    require((parts.mode ? parts.device + u':' + *parts.mode : parts.device) == settings);
    static_cast<void>(ParseCommMode(settings));
    if (const std::optional<NetworkAddress> address = parseNetworkAddress(parts.device)) {
        require(address->port != 0 && !address->host.isEmpty());
        const QString scheme =
            address->kind == LineKind::Rfc2217 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://");
        const std::optional<NetworkAddress> again = parseNetworkAddress(scheme + hostAndPort(*address));
        require(again && again->host == address->host && again->port == address->port && again->kind == address->kind);
    }
    return 0;
}
