#pragma once
// What the mesh and scene tests share: numbers as exact as a reader needs
// them, and the memory that a write makes resident.
#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace testing_support {

// value as the default stream form prints it when that reads back as the same
// value of its type, else the shortest text that does.
template <class Real>
std::string exact_number(Real value)
{
    std::ostringstream six;
    six << value;
    const std::string text = six.str();
    Real back{};
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (back == value) return text;
    char shortest[32];
    return {shortest, std::to_chars(shortest, shortest + sizeof shortest, value).ptr};
}

// Kibibytes of a /proc/self/status field.
inline long status_kib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == field + ":") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

// Kibibytes that fn makes resident beyond those resident before, at its peak.
inline long peak_growth_kib(const std::function<void()>& fn)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    fn();
    return status_kib("VmHWM") - before;
}

} // namespace testing_support
