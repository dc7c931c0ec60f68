#pragma once

#include <cstdint>

namespace agentkv {

// How many mailbox scan passes the running library has finished; 0 when it is
// not started. Not exported: for the tests and the benchmark, which link the
// library's parts directly.
std::uint64_t scanPasses();

}  // namespace agentkv
