#pragma once
// Local time conversion (the stand-in for _localtime64).
#include <cstdint>
#include <ctime>

namespace platform {

// Like the platform call it replaces, it returns one shared result that the
// next conversion overwrites.
std::tm& local_time(std::int64_t epoch_seconds);

} // namespace platform
