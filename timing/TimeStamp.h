#pragma once
// The current local time as compact text ("%y%m%d_%H%M%S") for file headers.
#include <array>
#include <cstdint>
#include <ctime>
#include <iosfwd>

class TimeStamp {
public:
    std::int64_t t = 0; // seconds since the epoch
    // The local-time conversion's shared result: a later conversion anywhere
    // on the thread that made the stamp changes what this stamp shows. A
    // stamp is for that thread alone, and does not outlive it.
    std::tm& tm;
    mutable std::array<char, 128> text{};

    TimeStamp();
    void update();
    const char* get_string() const;
};

std::ostream& operator<<(std::ostream& out, const TimeStamp& stamp);
