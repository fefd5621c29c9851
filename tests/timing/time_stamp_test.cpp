#include "timing/TimeStamp.h"

#include "platform/clock.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Sets the process's time zone while it lives, then restores the one before.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneForTest()
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    std::optional<std::string> saved_;
};

// 2026-03-07 20:05:03 UTC, which is already the 8th at 05:35:03 in a zone
// 9.5 hours east: a stamp in UTC shows neither that date nor that time.
constexpr std::int64_t evening_utc = 1772913903;

TEST(TimeStamp, FormatsTheLocalTime)
{
    ZoneForTest zone("<+0930>-9:30");
    TimeStamp stamp;
    // The stamp shows the shared local-time result, so a later conversion moves it.
    platform::local_time(evening_utc);
    EXPECT_STREQ(stamp.get_string(), "260308_053503");
    EXPECT_EQ(stamp.get_string(), stamp.text.data());
    std::ostringstream out;
    out << stamp;
    EXPECT_EQ(out.str(), "260308_053503");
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
