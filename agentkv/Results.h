#pragma once

#include <cstdint>

namespace agentkv {

// Results of the entry points besides 0.
enum Failure : std::int32_t {
    NotStarted = 1,
    BadArgument = 2,
    BadConfiguration = 3,
    SpoolUnusable = 4,
    NoDelivery = 5,
    BadRecipient = 6,
    NotSpooled = 7,
};

}  // namespace agentkv
