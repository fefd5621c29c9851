#include "platform/local_time.h"

#include <utility>

#include "platform/clock.h"

namespace platform {

namespace {
std::function<std::int64_t()>& seconds_override()
{
    static std::function<std::int64_t()> source;
    return source;
}
} // namespace

std::tm& local_time(std::int64_t epoch_seconds)
{
    // One per thread: threads writing stamped files of their own do not
    // overwrite each other's.
    static thread_local std::tm shared{};
    const std::time_t t = static_cast<std::time_t>(epoch_seconds);
    localtime_r(&t, &shared);
    return shared;
}

std::int64_t stamp_seconds_now()
{
    if (auto& source = seconds_override()) return source();
    return epoch_seconds_now();
}

void set_epoch_seconds_for_testing(std::function<std::int64_t()> source)
{
    seconds_override() = std::move(source);
}

} // namespace platform
