#pragma once
// Resident memory of this process, from /proc/self: for tests that bound what
// an operation makes resident, and for the benchmarks that report it. Header
// only, no test framework.
#include <fstream>
#include <functional>
#include <string>

namespace testing_support {

// Kibibytes of a /proc/self/status field (VmRSS, VmHWM, ...).
inline long status_kib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == field + ":") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

// Resets the peak resident size to the current one.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Kibibytes that fn makes resident beyond those resident before, at its peak.
inline long peak_growth_kib(const std::function<void()>& fn)
{
    reset_peak();
    const long before = status_kib("VmRSS");
    fn();
    return status_kib("VmHWM") - before;
}

} // namespace testing_support
