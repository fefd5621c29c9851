// Stamped files written on several threads at once: each thread's local-time
// conversions land in a result of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/local_time.h"
#include "tests/concurrency/on_threads.h"
#include "timing/TimeStamp.h"

using concurrency_support::Faults;
using concurrency_support::on_threads;

TEST(LocalTime, EachThreadConvertsIntoItsOwnResult)
{
    const auto faults = on_threads(8, [](int t) {
        Faults found;
        const TimeStamp stamp;
        for (int round = 0; round < 2000 && found.empty(); ++round) {
            // A day and a second apart from every other thread's.
            const std::int64_t when = std::int64_t{86401} * (t + 1) + round * 8;
            const std::tm& seen = platform::local_time(when);
            const std::time_t tt = static_cast<std::time_t>(when);
            std::tm want{};
            localtime_r(&tt, &want);
            if (seen.tm_yday != want.tm_yday || seen.tm_hour != want.tm_hour || seen.tm_min != want.tm_min ||
                seen.tm_sec != want.tm_sec)
                found.push_back("round " + std::to_string(round) + ": another thread's conversion");
            if (&stamp.tm != &seen) found.push_back("the stamp does not show this thread's conversion");
        }
        return found;
    });
    for (std::size_t t = 0; t < faults.size(); ++t) EXPECT_EQ(faults[t], Faults{}) << "thread " << t;
}
