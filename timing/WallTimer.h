#pragma once
// A named stopwatch on the millisecond wall clock.
#include <iosfwd>
#include <string>
#include <vector>

class WallTimer {
public:
    std::string name;
    int verbose = 0;       // non-zero: construction and destruction are reported
    int now_sec = 0;       // latest clock reading
    int now_usec = 0;
    int start_sec = 0;     // reading at the last start
    int start_usec = 0;
    int stop_sec = 0;      // reading at the last stop
    int stop_usec = 0;
    float elapsed = 0;     // seconds from the last start to the last stop
    std::vector<float> laps; // seconds since the last start; {0} right after a start

    // Prints "Timer [name] started" when verbose, then starts.
    WallTimer(std::string name, int verbose);
    // Stops once more and, when verbose, prints "Timer [name] stopped at S seconds".
    ~WallTimer();
    // One report per timer: a copy would report a second time.
    WallTimer(const WallTimer&) = delete;
    WallTimer& operator=(const WallTimer&) = delete;

    void start();
    void update_time();
    void lap();
    // Duration of lap i (1 <= i < laps.size()); prints it, or an error line and returns 0.
    float get_lap_time(int i);
    void stop();
};

// Writes elapsed, nothing else.
std::ostream& operator<<(std::ostream& out, const WallTimer& timer);
