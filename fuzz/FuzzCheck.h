#pragma once

#include <cstdlib>

// A broken property of a fuzz target stops the run where the fuzzer keeps
// the input that broke it.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}
