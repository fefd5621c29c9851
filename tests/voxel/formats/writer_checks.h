#pragma once
// What the mesh and scene tests share: numbers as exact as a reader needs
// them, and where two written files part.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/resident_memory.h"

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

// Where two texts part: the number and both versions of the first line that
// differs, or nothing when they are the same. A failed comparison of whole
// files then shows that line, not a diff of every line against every line.
inline std::string first_difference(const std::string& a, const std::string& b)
{
    if (a == b) return "";
    const auto at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    const std::size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    auto line_of = [&](const std::string& s) { return s.substr(from, s.find('\n', from) - from); };
    const auto number = std::count(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(from), '\n') + 1;
    return "line " + std::to_string(number) + ": [" + line_of(a) + "] vs [" + line_of(b) + "]";
}

} // namespace testing_support
