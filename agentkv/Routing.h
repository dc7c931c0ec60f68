#pragma once

#include "agentkv/Config.h"

#include <string>

namespace agentkv {

// Where a message goes: the delivery configured for its address type and the
// address it is delivered to; or why it cannot go anywhere, for good (no
// delivery for the type, no mail address where SMTP needs one, a recipient
// the delivery does not allow). Decided when a message is accepted and again
// when it is delivered, so a message put back into the spool after the
// configuration was mended goes where the configuration now says.
struct Route {
    const DeliveryConfig *delivery = nullptr;
    std::string envelopeTo;  // empty where the transport needs no address
    std::string refusal;     // empty when the message can go
};

// The recipient as the agent gave it, UTF-8.
Route routeMessage(const Config &config, char addressType, const std::string &recipient);

}  // namespace agentkv
