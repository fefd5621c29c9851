#pragma once
// Text taken from a file, as a console line may show it: bounded and inert,
// so a hostile or broken header can neither flood the console nor drive the
// terminal with escape sequences.
#include <cstddef>
#include <string>
#include <string_view>

// Bytes of file text that an echo shows; "..." follows when there was more.
constexpr std::size_t echo_bytes = 64;

// The first echo_bytes bytes of text, every byte outside printable ASCII
// written \xNN (two lower-case hex digits), then "..." if text was longer.
inline std::string echo(std::string_view text)
{
    constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    const std::size_t n = text.size() < echo_bytes ? text.size() : echo_bytes;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown.push_back(static_cast<char>(c));
        } else {
            shown += "\\x";
            shown.push_back(hex[c >> 4]);
            shown.push_back(hex[c & 15]);
        }
    }
    if (text.size() > echo_bytes) shown += "...";
    return shown;
}
