#pragma once

#include "agentkv/Config.h"

#include <string>
#include <string_view>

namespace agentkv {

class Cancellation;

struct SmtpOutcome {
    std::string error;            // empty when the server took the message
    bool refusedForGood = false;  // the server refused this message itself (5xx to RCPT or DATA)
};

// Hands one message to an SMTP server with libcurl: STARTTLS and
// authentication as configured, every line ending in CR LF, time-outs, and
// given up at once when cancelled.
SmtpOutcome sendBySmtp(const DeliveryConfig &delivery, const Config &config, const std::string &envelopeTo,
    std::string_view message, Cancellation &cancellation);

}  // namespace agentkv
