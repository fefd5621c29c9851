/*
 * Holds the merge command's settings as globals and fills them from the command line. parse_args
 * walks the arguments in order and echoes each option it takes. -map strings go through parse_map,
 * and numbers in maps and after -ov go through read_leading_int, which reads only a leading
 * decimal int. Settings changed before a usage error stay changed, so reset_settings is the way
 * back to the initial values before a second scan.
 */
#include "merge/command_line.h"

#include "voxel/library_version.h"
#include "platform/console.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

std::array<std::string, 2> input_filenames;
std::string output_filename = "merged.kerdal";
std::string output_filetype = "kerdal";
std::array<std::string, 2> map_strings;
std::array<std::map<int, int>, 2> value_maps;
std::uint8_t overlap_value = 1;
bool remove_internal = false;
bool print_version = false;

// Assigns the same values as the definitions above; a new setting needs its initial value in both
// places.
void reset_settings()
{
    input_filenames = {};
    output_filename = "merged.kerdal";
    output_filetype = "kerdal";
    map_strings = {};
    value_maps = {};
    overlap_value = 1;
    remove_internal = false;
    print_version = false;
}

namespace {

// A decimal int at the start of text, read the way the standard string-to-int
// conversion reads it: leading white space, one optional sign, digits, and the
// rest ignored.
struct LeadingInt {
    // value is 0 whenever status is not ok, and -ov relies on that for no_digits.
    enum Status { ok, no_digits, out_of_range } status;
    int value;
};

LeadingInt read_leading_int(std::string_view text)
{
    std::size_t i = 0;
    // Accepts the same characters isspace accepts in the C locale: space, tab, newline, vertical
    // tab, form feed and carriage return.
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    // Only one sign is taken, so "+-1" or "--1" then fails the digit test below as no_digits.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9') return {LeadingInt::no_digits, 0};
    // One past the int range in magnitude, so INT_MIN still fits.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stopping as soon as magnitude passes limit keeps it near 2.1e9 before each multiply, so
        // a digit string of any length cannot overflow the 64-bit sum.
        if (magnitude > limit) return {LeadingInt::out_of_range, 0};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Only the positive side can still be out of range here: "2147483648" reaches exactly limit
    // and fails, while "-2147483648" gives INT_MIN.
    if (value > std::numeric_limits<int>::max()) return {LeadingInt::out_of_range, 0};
    return {LeadingInt::ok, static_cast<int>(value)};
}

// Anything after the digits is ignored, so " 7" and "7x" both give 7; an empty or sign-only text
// gives no number.
std::optional<int> parse_map_number(std::string_view text)
{
    const auto n = read_leading_int(text);
    if (n.status != LeadingInt::ok) return std::nullopt;
    return n.value;
}

// Prints the error line; parse_args returns the 0 it gives.
int usage_error(std::string_view line)
{
    say("\n>>>> Error: ", line);
    return 0;
}

} // namespace

// An empty text returns false and leaves the map as it was. Otherwise the map is cleared first and
// only replaced once every entry parsed, so a failure leaves it empty. A repeated key keeps its
// last value: "1:2,1:5" gives {1 -> 5}.
bool parse_map(std::string text, int which)
{
    assert(which == 0 || which == 1);
    if (text.empty()) return false;
    say("parse_map(", text, ", ", which, ")");
    auto& map = value_maps[static_cast<std::size_t>(which)];
    map.clear();

    std::map<int, int> working;
    const std::string_view all = text;
    std::size_t start = 0;
    // A ',' at the very end adds no entry; one at the start or two in a row give an empty one.
    while (start < all.size()) {
        auto end = all.find(',', start);
        if (end == std::string_view::npos) end = all.size();
        const auto entry = all.substr(start, end - start);
        start = end + 1;

        // Only the first ':' splits the entry: in "1:2:3" the value text is "2:3", which reads as
        // 2.
        const auto colon = entry.find(':');
        if (colon == std::string_view::npos) return false;
        const auto key = parse_map_number(entry.substr(0, colon));
        const auto value = parse_map_number(entry.substr(colon + 1));
        if (!key || !value) return false;
        working[*key] = *value;
    }
    map = std::move(working);
    return true;
}

std::string strip_extension(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Example: "out/a.b.txt" gives "out/a.b". In "out/.merged" the only dot lies before first, so the
// name stays whole. A last component made only of dots, or an empty one after a trailing '/',
// finds no first and is also returned whole.
std::string output_base(const std::string& name)
{
    const auto slash = name.rfind('/');
    const std::size_t component = slash == std::string::npos ? 0 : slash + 1;
    const auto first = name.find_first_not_of('.', component);
    if (first == std::string::npos) return name;
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot < first ? name : name.substr(0, dot);
}

// Options may come before, between or after the two input names; any argument that is empty or
// lacks a leading '-' is an input name. A value option takes the next argument whatever it looks
// like, so "-o -ri" names the output "-ri".
int parse_args(int argc, const char* const* argv)
{
    if (argc < 2) return usage_error("not enough input files.");
    int names = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        const bool has_value = a + 1 < argc;
        if (arg.empty() || arg[0] != '-') {
            if (names == 2) return usage_error(std::string("too many input files at: [").append(arg) + "]");
            input_filenames[static_cast<std::size_t>(names++)] = arg;
        } else if (arg == "-license") {
            // std::exit ends the process here, so arguments after -license are never examined.
            print_license();
            std::exit(0);
        } else if (arg == "-ri") {
            remove_internal = true;
            say("  will remove internal voxels");
        } else if (arg == "-pv") {
            print_version = true;
        } else if (arg == "-o") {
            if (!has_value) return usage_error("missing output filename after '-o'");
            output_filename = argv[++a];
            say("  writing result to [", output_filename, "]");
        } else if (arg == "-t") {
            if (!has_value) return usage_error("missing output filetype after '-t'");
            output_filetype = argv[++a];
            if (output_filetype != "kerdal" && output_filetype != "txt")
                return usage_error("unknown output filetype [" + output_filetype + "]");
            say("  result filetype [", output_filetype, "]");
        } else if (arg == "-map") {
            // Both a+1 and a+2 must exist: with argc 4 and -map at a=2, only one string follows
            // and this is an error.
            if (a + 2 >= argc) return usage_error("'-map' needs two mapping strings separated by a comma");
            map_strings[0] = argv[++a];
            map_strings[1] = argv[++a];
            // Both strings must parse, and an empty string counts as a failure; settings taken
            // from earlier arguments stay set.
            for (int which = 0; which < 2; ++which) {
                const auto& text = map_strings[static_cast<std::size_t>(which)];
                if (!parse_map(text, which)) return usage_error("could not parse [" + text + "]");
            }
            say("Using mappings: ", map_strings[0], " and ", map_strings[1]);
        } else if (arg == "-ov") {
            if (!has_value) return usage_error("missing overlap value after '-ov'");
            const std::string_view text = argv[++a];
            const auto n = read_leading_int(text);
            // Trailing text is ignored as in maps, so "-ov 3x" gives 3. An in-range int outside
            // 0-255 wraps modulo 256: 300 becomes 44 and -1 becomes 255.
            if (n.status == LeadingInt::out_of_range)
                return usage_error(std::string("invalid overlap value [").append(text) + "]");
            // Only the low 8 bits are a voxel value; no digits read as 0.
            overlap_value = static_cast<std::uint8_t>(n.value);
            say("  overlapping values to be set to [", static_cast<int>(overlap_value), "]");
        } else {
            return usage_error(std::string("invalid program argument: [").append(arg) + "]");
        }
    }
    // Checked after the loop so that options may follow the input names; a command line with one
    // name alone fails here.
    if (names != 2) return usage_error("not enough input files.");
    return 1;
}

void print_usage()
{
    static constexpr std::string_view lines[] = {
        "",
        "Usage: kerdal_merge <file1.kerdal> <file2.kerdal> [-o <merged.kerdal>] [-ri] [-pv] [-ov <overlap value>] "
        "[-t <output filetype>] [-map <map1> <map2>]",
        "  -ri: remove internal voxels before merging",
        "  -pv: print version info",
        "  -t: <output filetype> can be kerdal (default) or txt",
        "  -map: for more elaborate mapping from input values to output values, see the kerdal wiki for details",
        "  -license: show software license",
        "",
        "The input files must have the same dimensions.",
        "",
        "Example:",
        "kerdal_merge body.kerdal heart.kerdal -o body_with_heart.kerdal -map 1:2,2:3 2:4",
        "",
        "The default output filename is 'merged.kerdal'.",
        "",
        "The output file is in the new (2024) kerdal v2 format, which supports different voxel types.",
        "In the output, voxels from both input files are combined (so they keep their values as set in the input "
        "files).",
        "",
        "If a voxel is set in both input files, it is set to <overlap value> (range 0-255, where 0 = clear voxel).",
        "",
    };
    for (const auto line : lines) say(line);
}

// The text of LICENSE, line for line (a test holds the two together),
// between empty lines.
void print_license()
{
    static constexpr std::string_view lines[] = {
        "",
        "MIT License",
        "",
        "Copyright (c) 2026 The kerdal_merge developers",
        "",
        "Permission is hereby granted, free of charge, to any person obtaining a copy",
        "of this software and associated documentation files (the \"Software\"), to deal",
        "in the Software without restriction, including without limitation the rights",
        "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell",
        "copies of the Software, and to permit persons to whom the Software is",
        "furnished to do so, subject to the following conditions:",
        "",
        "The above copyright notice and this permission notice shall be included in all",
        "copies or substantial portions of the Software.",
        "",
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR",
        "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,",
        "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE",
        "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER",
        "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,",
        "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE",
        "SOFTWARE.",
        "",
    };
    for (const auto line : lines) say(line);
}

void print_version_block()
{
    say("--- version info:");
    // These three values come from the voxel library's version header, not from this program's own
    // version constants.
    say("VOXEL library version ", library_version, ", build #", library_build, ", timestamp ", library_timestamp);
    say("");
}
