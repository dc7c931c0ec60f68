#pragma once

#include "agentkv/Config.h"

#include <atomic>
#include <string>
#include <string_view>

namespace agentkv {

// Hands one message to an SMTP server with libcurl: STARTTLS and
// authentication as configured, time-outs, and given up at once when
// cancelled is set. Returns an empty text on success, else the reason.
std::string sendBySmtp(const DeliveryConfig &delivery, const Config &config, const std::string &envelopeTo,
    std::string_view message, const std::atomic<bool> &cancelled);

}  // namespace agentkv
