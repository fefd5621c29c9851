#include "platform/local_time.h"

namespace platform {

std::tm& local_time(std::int64_t epoch_seconds)
{
    static std::tm shared{};
    const std::time_t t = static_cast<std::time_t>(epoch_seconds);
    localtime_r(&t, &shared);
    return shared;
}

} // namespace platform
