// The command-line scanner on argument lists cut from the bytes.
//
// Byte 0 chooses the call: bit 0 clear runs parse_args on the rest cut at
// NUL bytes (the program name first); bit 0 set runs parse_map on the rest
// as one text, bit 1 giving `which`.
#include "fuzz/fuzz_support.h"
#include "merge/command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using fuzz_support::check;

namespace {

void scan_arguments(std::string_view bytes)
{
    std::vector<std::string> args{"kerdal_merge"};
    for (std::size_t start = 0; start <= bytes.size() && args.size() < 64;) {
        auto end = bytes.find('\0', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string arg(bytes.substr(start, end - start));
        // "-license" ends the process by design; everything else must return.
        if (arg != "-license") args.push_back(std::move(arg));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    reset_settings();
    const int result = parse_args(static_cast<int>(args.size()), argv.data());
    check(result == 0 || result == 1, "parse_args result is 0 or 1");
    if (result == 1) {
        check(output_filetype == "kerdal" || output_filetype == "txt", "output filetype kerdal or txt");
        check(value_maps[0].empty() == value_maps[1].empty(), "both maps set or neither");
    }
}

void parse_one_map(std::string_view bytes, int which)
{
    reset_settings();
    value_maps[static_cast<std::size_t>(which)] = {{7, 7}};
    const bool ok = parse_map(std::string(bytes), which);
    const auto& map = value_maps[static_cast<std::size_t>(which)];
    const auto& other = value_maps[static_cast<std::size_t>(1 - which)];
    check(other.empty(), "parse_map touches only its own map");
    if (bytes.empty())
        check(!ok && map.size() == 1 && map.at(7) == 7, "an empty text leaves the map as it was");
    else if (ok)
        check(!map.empty(), "an accepted map has an entry");
    else
        check(map.empty(), "a refused map is empty");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const QuietConsole quiet;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        parse_one_map(rest, (data[0] >> 1) & 1);
    else
        scan_arguments(rest);
    return 0;
}
