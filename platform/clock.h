#pragma once
// Millisecond wall clock (the stand-in for the platform's _ftime64).
#include <cstdint>
#include <functional>

namespace platform {

struct ClockReading {
    std::int32_t seconds;      // low 32 bits of the seconds since the epoch
    std::uint16_t milliseconds; // 0 to 999
};

ClockReading wall_clock_now();

// Seconds since the epoch (the stand-in for _time64).
std::int64_t epoch_seconds_now();

// Tests drive the clock through this; an empty function restores the real one.
void set_wall_clock_for_testing(std::function<ClockReading()> source);

} // namespace platform
