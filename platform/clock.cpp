/*
 * Reads the system clock as milliseconds and splits them into truncated seconds and a remainder,
 * unless a function set by set_wall_clock_for_testing answers instead; epoch_seconds_now never
 * consults that override.
 */
#include "platform/clock.h"

#include <chrono>
#include <utility>

namespace platform {

namespace {
std::function<ClockReading()>& clock_override()
{
    static std::function<ClockReading()> source;
    return source;
}
} // namespace

ClockReading wall_clock_now()
{
    if (auto& source = clock_override()) return source();
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto secs = static_cast<std::int64_t>(ms / 1000);
    // The cast through uint32 keeps only the low 32 bits of the seconds. For example, ms 1500
    // gives seconds 1 and milliseconds 500.
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(secs)), static_cast<std::uint16_t>(ms % 1000)};
}

std::int64_t epoch_seconds_now()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void set_wall_clock_for_testing(std::function<ClockReading()> source)
{
    clock_override() = std::move(source);
}

} // namespace platform
