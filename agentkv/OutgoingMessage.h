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
// as encoded words, control characters in them as spaces, the body with its
// line ends made one kind and quoted-printable in the smallest charset that
// holds it (GMime picks ISO-8859-2 or UTF-8 for Czech). Our headers carry
// what the sender needs later: X-Agentkv-Address-Type, X-Agentkv-Recipient,
// X-Agentkv-Envelope-To, and the mark byte in X-Agentkv-Mark ("0x01",
// "0x31"). Lines end in LF, as Maildir keeps them.
std::string composeMessage(const Outgoing &outgoing);

// What the sender needs of a spooled message to route it again.
struct SpooledHeaders {
    char addressType = 0;
    std::string recipient;  // as the agent gave it, UTF-8
};
std::optional<SpooledHeaders> readSpooledHeaders(std::string_view message);

// "Name: value" and its line end, the value as encoded words where it needs them.
std::string headerLine(const char *name, const std::string &value);

// Every line end (CR LF, a bare CR, a bare LF) as CR LF, as SMTP carries them.
std::string internetLineEnds(std::string_view text);

// A plain address for the SMTP envelope: local@domain as dot-atoms, with no
// character that a relay would read as a route or a command.
bool plausibleAddress(std::string_view address);

}  // namespace agentkv
