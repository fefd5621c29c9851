#include "timing/TimeStamp.h"

#include "platform/clock.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

namespace {

std::int64_t local_epoch(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

TEST(TimeStamp, FormatsTheLocalTime)
{
    TimeStamp stamp;
    // The stamp shows the shared local-time result, so a later conversion moves it.
    platform::local_time(local_epoch(2026, 3, 7, 9, 5, 3));
    EXPECT_STREQ(stamp.get_string(), "260307_090503");
    EXPECT_EQ(stamp.get_string(), stamp.text.data());
    std::ostringstream out;
    out << stamp;
    EXPECT_EQ(out.str(), "260307_090503");
}

TEST(TimeStamp, ReadsTheClock)
{
    // The same clock as the stamp's: time() is coarser and can lag behind it.
    const std::int64_t before = platform::epoch_seconds_now();
    TimeStamp stamp;
    const std::int64_t after = platform::epoch_seconds_now();
    EXPECT_GE(stamp.t, before);
    EXPECT_LE(stamp.t, after);
    stamp.update();
    EXPECT_GE(stamp.t, after);
    const std::string text = stamp.get_string();
    ASSERT_EQ(text.size(), 13u);
    EXPECT_EQ(text[6], '_');
}

} // namespace
