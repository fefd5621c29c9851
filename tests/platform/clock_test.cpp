#include "platform/clock.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

namespace {

TEST(WallClock, RealReadingsAreTheLow32BitsOfEpochSeconds)
{
    const auto before = static_cast<std::uint32_t>(platform::epoch_seconds_now());
    const auto r = platform::wall_clock_now();
    const auto after = static_cast<std::uint32_t>(platform::epoch_seconds_now());
    EXPECT_LT(r.milliseconds, 1000);
    EXPECT_GE(static_cast<std::uint32_t>(r.seconds) - before, 0u);
    EXPECT_LE(static_cast<std::uint32_t>(r.seconds) - before, after - before);
}

TEST(WallClock, OverrideDrivesTheClock)
{
    platform::set_wall_clock_for_testing([] { return platform::ClockReading{42, 7}; });
    const auto r = platform::wall_clock_now();
    platform::set_wall_clock_for_testing({});
    EXPECT_EQ(r.seconds, 42);
    EXPECT_EQ(r.milliseconds, 7);
}

TEST(LocalTime, ReturnsOneSharedResult)
{
    std::tm& a = platform::local_time(0);
    std::tm& b = platform::local_time(86400 * 365);
    EXPECT_EQ(&a, &b);
}

} // namespace
