#pragma once
// Local time conversion (the stand-in for _localtime64) and the seconds that
// time stamps convert (the stand-in for _time64).
#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

// Like the platform call it replaces, it returns one shared result that the
// next conversion overwrites; each thread has its own.
std::tm& local_time(std::int64_t epoch_seconds);

// Seconds since the epoch for time stamps: the wall clock's, unless a test
// drives them.
std::int64_t stamp_seconds_now();

// Tests drive the stamps' seconds through this; an empty function restores
// the real clock.
void set_epoch_seconds_for_testing(std::function<std::int64_t()> source);

} // namespace platform
