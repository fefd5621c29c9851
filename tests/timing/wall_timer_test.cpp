/*
 * Tests WallTimer against a scripted clock. The fixture replaces the platform wall clock with a
 * queue of {seconds, milliseconds} readings, so each start, stop, lap and update_time reads a
 * known value, and CoutCapture records what the timer prints. The tests check the microsecond
 * fields, elapsed seconds, laps and printed lines against numbers worked from those readings.
 */
#include "timing/WallTimer.h"

#include "platform/clock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::CoutCapture;
using Lines = std::vector<std::string>;

// Feeds the timer a fixed sequence of clock readings, then repeats the last.
class WallTimerTest : public ::testing::Test {
protected:
    // Once the queue is down to its last reading, that reading is repeated, so a timer that reads
    // more often than scripted sees time stand still rather than running past the queue.
    void clock(std::vector<platform::ClockReading> readings)
    {
        queue_.assign(readings.begin(), readings.end());
        platform::set_wall_clock_for_testing([this] {
            const auto r = queue_.front();
            if (queue_.size() > 1) queue_.pop_front();
            return r;
        });
    }
    // Clearing the hook keeps one test's readings from reaching the next test.
    void TearDown() override { platform::set_wall_clock_for_testing({}); }

private:
    std::deque<platform::ClockReading> queue_;
};

TEST_F(WallTimerTest, VerboseTimerReportsStartAndStop)
{
    CoutCapture out;
    // Construction takes the first reading and the destructor the second: 12.100 - 10.900 = 1.2
    // seconds.
    clock({{10, 900}, {12, 100}});
    {
        WallTimer timer("main timer", 1);
        EXPECT_EQ(out.lines(), (Lines{"Timer [main timer] started"}));
    }
    EXPECT_EQ(out.lines(), (Lines{"Timer [main timer] started", "Timer [main timer] stopped at 1.2 seconds"}));
}

TEST_F(WallTimerTest, SameMillisecondReportsZero)
{
    CoutCapture out;
    // A single reading serves both start and stop, so elapsed is 0.
    clock({{5, 123}});
    { WallTimer timer("t", 1); }
    EXPECT_EQ(out.lines(), (Lines{"Timer [t] started", "Timer [t] stopped at 0 seconds"}));
}

TEST_F(WallTimerTest, NonVerboseTimerPrintsNothing)
{
    CoutCapture out;
    clock({{1, 0}, {3, 500}});
    {
        WallTimer timer("quiet", 0);
        timer.stop();
        // 3.5 - 1.0 = 2.5; with verbose 0, even stop prints nothing.
        EXPECT_FLOAT_EQ(timer.elapsed, 2.5f);
    }
    EXPECT_EQ(out.text(), "");
}

TEST_F(WallTimerTest, StopArithmeticAndStreamOutput)
{
    struct Case {
        platform::ClockReading start, stop;
        float elapsed;
        const char* text;
    };
    // Milliseconds are stored as microseconds, so 900 becomes 900000, and elapsed is 2 + (-800000)
    // / 1e6 = 1.2. In the last case, INT_MIN - INT_MAX gives 1 only through 32-bit wrapping.
    const Case cases[] = {
        {{10, 900}, {12, 100}, 1.2f, "1.2"},      // seconds +2, microseconds -800000
        {{100, 0}, {100, 31}, 0.031f, "0.031"},
        {{20, 0}, {19, 500}, -0.5f, "-0.5"},       // clock set back
        {{INT_MAX, 500}, {INT_MIN, 500}, 1.0f, "1"}, // the 32-bit seconds wrap
    };
    for (const auto& c : cases) {
        clock({c.start, c.stop});
        WallTimer timer("t", 0);
        timer.stop();
        EXPECT_EQ(timer.start_sec, c.start.seconds);
        EXPECT_EQ(timer.start_usec, c.start.milliseconds * 1000);
        EXPECT_EQ(timer.stop_sec, c.stop.seconds);
        EXPECT_EQ(timer.stop_usec, c.stop.milliseconds * 1000);
        EXPECT_EQ(timer.elapsed, c.elapsed) << c.text;
        std::ostringstream s;
        s << timer;
        EXPECT_EQ(s.str(), c.text);
    }
}

TEST_F(WallTimerTest, StopMeasuresFromTheLastStartEachTime)
{
    // Readings: construction at 0, stop at 2, start at 5, stop at 7.25, so the second elapsed is
    // measured from 5.
    clock({{0, 0}, {2, 0}, {5, 0}, {7, 250}});
    WallTimer timer("t", 0);
    timer.stop();
    EXPECT_EQ(timer.elapsed, 2.0f);
    timer.start();
    timer.stop();
    EXPECT_EQ(timer.elapsed, 2.25f);
    timer.stop(); // the clock now repeats its last reading
    EXPECT_EQ(timer.elapsed, 2.25f);
}

TEST_F(WallTimerTest, UpdateTimeTakesOnlyTheReading)
{
    clock({{1, 0}, {9, 9}});
    WallTimer timer("t", 0);
    // The reading 9 s 9 ms is stored as 9000 µs, and the start, elapsed and laps fields keep their
    // construction values.
    timer.update_time();
    EXPECT_EQ(timer.now_sec, 9);
    EXPECT_EQ(timer.now_usec, 9000);
    EXPECT_EQ(timer.start_sec, 1);
    EXPECT_EQ(timer.elapsed, 0.0f);
    EXPECT_EQ(timer.laps, (std::vector<float>{0.0f}));
}

TEST_F(WallTimerTest, LapTimesAndTheirRange)
{
    CoutCapture out;
    // Laps hold time since start (1.25 and 1.75 after an initial 0). get_lap_time(i) gives laps[i]
    // - laps[i-1] for i from 1 to size-1; any other index prints that range and returns 0.
    clock({{100, 0}, {101, 250}, {101, 750}});
    WallTimer timer("t", 0);
    EXPECT_EQ(timer.get_lap_time(1), 0.0f);
    EXPECT_EQ(timer.get_lap_time(0), 0.0f);
    EXPECT_EQ(timer.get_lap_time(-3), 0.0f);
    timer.lap();
    timer.lap();
    EXPECT_EQ(timer.laps, (std::vector<float>{0.0f, 1.25f, 1.75f}));
    EXPECT_EQ(timer.get_lap_time(2), 0.5f);
    EXPECT_EQ(timer.get_lap_time(1), 1.25f);
    EXPECT_EQ(timer.get_lap_time(3), 0.0f);
    EXPECT_EQ(timer.get_lap_time(0), 0.0f);
    EXPECT_EQ(out.lines(), (Lines{
                               "WallTimer::get_lap_time(1) error: index out of range [1 - 0]",
                               "WallTimer::get_lap_time(0) error: index out of range [1 - 0]",
                               "WallTimer::get_lap_time(-3) error: index out of range [1 - 0]",
                               "WallTimer::get_lap_time(2), returning 0.5 = 1.75 - 1.25",
                               "WallTimer::get_lap_time(1), returning 1.25 = 1.25 - 0",
                               "WallTimer::get_lap_time(3) error: index out of range [1 - 2]",
                               "WallTimer::get_lap_time(0) error: index out of range [1 - 2]",
                           }));
}

TEST_F(WallTimerTest, StartResetsTheLaps)
{
    // start() at 4 drops the earlier lap and restarts the list at 0, so the next lap at 4.5 gives
    // 0.5.
    clock({{0, 0}, {1, 0}, {4, 0}, {4, 500}});
    WallTimer timer("t", 0);
    timer.lap();
    timer.start();
    EXPECT_EQ(timer.laps, (std::vector<float>{0.0f}));
    timer.lap();
    EXPECT_EQ(timer.laps, (std::vector<float>{0.0f, 0.5f}));
}

} // namespace
