// Feeds arbitrary bytes, as a terminal server would send them, through the
// Telnet receive machine in portions (a control byte, then the portion it
// announces: bits 0-5 its size - 1, bit 6 in 128-byte units), and every
// negotiation it takes out through the option negotiation. Checks that the
// data never outgrows what came, a subnegotiation keeps its bound, the
// answers stay bounded, and that any data escaped by the sender comes back
// unchanged.

#include "FuzzCheck.h"

#include "link/TelnetCodec.h"
#include "link/TelnetOptions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

void checkRoundTrip(const uint8_t *data, size_t size)
{
    const QByteArray sent(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray wire = Telnet::escape(sent);
    Telnet::Receiver receiver;
    QByteArray received;
    std::optional<Telnet::Command> command;
    require(receiver.receive(wire, received, command) == wire.size());
    require(!command && received == sent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Telnet::Receiver receiver;
    TelnetOptions options;
    qsizetype answered = options.open(true).size();
    qsizetype dataBytes = 0;
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t portion = std::min<size_t>(((control & 0x3Fu) + 1u) * ((control & 0x40u) ? 128u : 1u), size - at);
        QByteArrayView rest(reinterpret_cast<const char *>(data + at), qsizetype(portion));
        while (!rest.isEmpty()) {
            QByteArray received;
            std::optional<Telnet::Command> command;
            const qsizetype taken = receiver.receive(rest, received, command);
            require(taken > 0 && taken <= rest.size() && received.size() <= taken);
            dataBytes += received.size();
            rest = rest.sliced(taken);
            if (!command)
                continue;
            require(command->parameters.size() <= Telnet::Receiver::MaxParameters);
            if (command->verb >= Telnet::Will && command->verb <= Telnet::Dont)
                answered += options.reply(command->verb, command->option).size();
        }
        at += portion;
    }
    require(dataBytes <= qsizetype(size));
    // The offer, and at most the bounded answers per option and side.
    require(answered <= 9 + 2 * 256 * TelnetOptions::MaxRepliesPerOption * 3);
    checkRoundTrip(data, size);
    return 0;
}
