/*
 * Tests the wall clock against epoch seconds, its testing override, local_time's shared result,
 * and stamp seconds that follow the clock or a driven source.
 */
#include "platform/clock.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

namespace {

TEST(WallClock, RealReadingsAreTheLow32BitsOfEpochSeconds)
{
    // Compared as 64-bit numbers, so a reading before the first or after the
    // second fails (until the low 32 bits wrap, in 2106).
    const std::int64_t before = platform::epoch_seconds_now() & 0xFFFFFFFF;
    const auto r = platform::wall_clock_now();
    const std::int64_t after = platform::epoch_seconds_now() & 0xFFFFFFFF;
    // Widening through uint32 turns the reading into its low 32 bits as a non-negative number,
    // matching the masked bounds.
    const std::int64_t seconds = static_cast<std::uint32_t>(r.seconds);
    EXPECT_LT(r.milliseconds, 1000);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

TEST(WallClock, OverrideDrivesTheClock)
{
    platform::set_wall_clock_for_testing([] { return platform::ClockReading{42, 7}; });
    const auto r = platform::wall_clock_now();
    // An empty function restores the real clock before the checks run.
    platform::set_wall_clock_for_testing({});
    EXPECT_EQ(r.seconds, 42);
    EXPECT_EQ(r.milliseconds, 7);
}

TEST(LocalTime, ReturnsOneSharedResult)
{
    std::tm& a = platform::local_time(0);
    std::tm& b = platform::local_time(86400 * 365);
    // Both calls return the same object, so a later call overwrites the earlier result.
    EXPECT_EQ(&a, &b);
}

TEST(LocalTime, StampSecondsFollowTheClockUnlessDriven)
{
    const auto before = platform::epoch_seconds_now();
    const auto real = platform::stamp_seconds_now();
    EXPECT_GE(real, before);
    EXPECT_LE(real, platform::epoch_seconds_now());
    // 2^40 needs more than 32 bits, so the driven stamp must carry all 64.
    platform::set_epoch_seconds_for_testing([] { return std::int64_t{1} << 40; });
    const auto driven = platform::stamp_seconds_now();
    platform::set_epoch_seconds_for_testing({});
    EXPECT_EQ(driven, std::int64_t{1} << 40);
    // Once the override is cleared, the real clock is used again.
    EXPECT_GE(platform::stamp_seconds_now(), real);
}

} // namespace
