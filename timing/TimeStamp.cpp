#include "timing/TimeStamp.h"

#include "platform/local_time.h"

#include <ostream>

TimeStamp::TimeStamp() : t(platform::stamp_seconds_now()), tm(platform::local_time(t)) {}

void TimeStamp::update()
{
    t = platform::stamp_seconds_now();
    // Always the same shared object on this thread; the reference stays valid.
    platform::local_time(t);
}

const char* TimeStamp::get_string() const
{
    if (std::strftime(text.data(), text.size(), "%y%m%d_%H%M%S", &tm) == 0) text[0] = '\0';
    return text.data();
}

std::ostream& operator<<(std::ostream& out, const TimeStamp& stamp)
{
    return out << stamp.get_string();
}
