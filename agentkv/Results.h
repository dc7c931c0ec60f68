#pragma once

#include <cstdint>

namespace agentkv {

// Results of the entry points besides 0.
enum Failure : std::int32_t {
    NotStarted = 1,
    BadArgument = 2,
    BadConfiguration = 3,
    SpoolUnusable = 4,
    NotSpooled = 7,  // neither spooled nor kept as undeliverable: the disk refused
};

}  // namespace agentkv
