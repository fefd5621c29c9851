/*
 * Measures wall time on a millisecond clock, splitting each reading into seconds and microseconds.
 * start records the start reading and resets laps to {0}, lap appends the seconds since that
 * start, and stop sets elapsed. The destructor stops once more, so elapsed ends at destruction.
 */
#include "timing/WallTimer.h"

#include "platform/clock.h"
#include "platform/console.h"

#include <cstdint>
#include <ostream>
#include <utility>

namespace {

struct Reading {
    int sec;
    int usec;
};

Reading read_clock()
{
    const auto r = platform::wall_clock_now();
    // Milliseconds are multiplied by 1000, so usec is always a multiple of 1000.
    return {r.seconds, static_cast<int>(r.milliseconds) * 1000};
}

// 32-bit difference that wraps like the clock's seconds do, instead of overflowing.
int difference(int later, int earlier)
{
    // Unsigned subtraction wraps modulo 2^32, e.g. later INT_MIN minus earlier INT_MAX gives 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier));
}

} // namespace

WallTimer::WallTimer(std::string timer_name, int verbose_flag) : name(std::move(timer_name)), verbose(verbose_flag)
{
    if (verbose) say("Timer [", name, "] started");
    start();
}

WallTimer::~WallTimer()
{
    stop();
    if (verbose) say("Timer [", name, "] stopped at ", static_cast<double>(elapsed), " seconds");
}

void WallTimer::start()
{
    const Reading r = read_clock();
    now_sec = start_sec = r.sec;
    now_usec = start_usec = r.usec;
    laps.assign(1, 0.0f);
}

void WallTimer::update_time()
{
    const Reading r = read_clock();
    now_sec = r.sec;
    now_usec = r.usec;
}

void WallTimer::lap()
{
    update_time();
    const double secs = difference(now_sec, start_sec);
    // The microsecond difference may be negative: a start at 1.900 s and a reading at 3.100 s give
    // 2 + (-800000) / 1e6 = 1.2 s.
    const double usecs = difference(now_usec, start_usec);
    laps.push_back(static_cast<float>(secs + usecs / 1000000.0));
}

float WallTimer::get_lap_time(int i)
{
    const auto count = laps.size();
    // laps[0] is the start itself, so lap 1 is the first lap with a predecessor.
    if (i >= 1 && static_cast<std::size_t>(i) < count) {
        const float d = laps[i] - laps[i - 1];
        say("WallTimer::get_lap_time(", i, "), returning ", static_cast<double>(d), " = ",
            static_cast<double>(laps[i]), " - ", static_cast<double>(laps[i - 1]));
        return d;
    }
    say("WallTimer::get_lap_time(", i, ") error: index out of range [1 - ",
        static_cast<std::uint64_t>(count) - 1, "]");
    return 0;
}

void WallTimer::stop()
{
    const Reading r = read_clock();
    now_sec = stop_sec = r.sec;
    now_usec = stop_usec = r.usec;
    // Each difference goes through float first; exact below 2^24.
    const double secs = static_cast<float>(difference(stop_sec, start_sec));
    const double usecs = static_cast<float>(difference(stop_usec, start_usec));
    elapsed = static_cast<float>(usecs / 1000000.0 + secs);
}

std::ostream& operator<<(std::ostream& out, const WallTimer& timer)
{
    return out << static_cast<double>(timer.elapsed);
}
