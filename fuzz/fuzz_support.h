#pragma once
// Shared pieces of the fuzz targets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>
#include <streambuf>

#include "platform/console.h"

namespace fuzz_support {

// A broken invariant: say which, then abort so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok) fail(what);
}

} // namespace fuzz_support
