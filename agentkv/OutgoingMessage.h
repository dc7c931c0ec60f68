#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace agentkv {

// A status or TRAP mail as the agent hands it over, texts already UTF-8.
struct Outgoing {
    std::string fromName;
    std::string fromAddress;
    std::string envelopeTo;  // the delivery address; empty where the transport needs none
    std::string recipient;   // as the agent gave it
    std::string subject;
    std::string text;
    char addressType = 0;
    std::uint8_t mark = 0;
};

// An RFC 5322 message with a MIME text part: non-ASCII subject and recipient
// as encoded words, the body quoted-printable in the smallest charset that
// holds it (GMime picks ISO-8859-2 or UTF-8 for Czech). Our headers carry
// what the sender needs later: X-Agentkv-Address-Type, X-Agentkv-Envelope-To,
// and the mark byte in X-Agentkv-Mark ("0x01", "0x31").
std::string composeMessage(const Outgoing &outgoing);

// What the sender needs of a spooled message.
struct SpooledHeaders {
    char addressType = 0;
    std::string envelopeTo;
};
std::optional<SpooledHeaders> readSpooledHeaders(std::string_view message);

// A plain address for the SMTP envelope: local@domain, printable, no spaces.
bool plausibleAddress(std::string_view address);

}  // namespace agentkv
