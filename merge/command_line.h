#pragma once
// The merge command's settings and the scan of its command line.
#include "platform/platform_info.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

inline constexpr std::string_view merge_version = "0.2";
inline constexpr std::string_view merge_build = "86";
inline constexpr std::string_view merge_build_date = "2026/09/28 20:17:06";
inline constexpr std::string_view platform_name = platform::name;

// Settings, at their initial values until parse_args changes them.
extern std::array<std::string, 2> input_filenames;
extern std::string output_filename;           // "merged.kerdal"
extern std::string output_filetype;           // "kerdal" or "txt"
extern std::array<std::string, 2> map_strings;
extern std::array<std::map<int, int>, 2> value_maps;
extern std::uint8_t overlap_value;            // 1
extern bool remove_internal;
extern bool print_version;

// Puts every setting back to its initial value.
void reset_settings();

// Scans the arguments (program name first) into the settings, echoing what it
// takes. Returns 1 for a complete, valid command line; 0 after a usage error
// whose line it printed. At "-license" it prints the notice and ends the process
// with status 0.
int parse_args(int argc, const char* const* argv);

// Parses "key:value,key:value..." into value_maps[which] (which is 0 or 1).
bool parse_map(std::string text, int which);

// The name without its last '.' and what follows; a name without '.' whole.
std::string strip_extension(const std::string& name);
// The output's base name: the extension is cut within the last path
// component only, and dots that lead that component are part of its name,
// not an extension: ".merged" stays ".merged", and the output written
// under it is a hidden file in the folder named.
std::string output_base(const std::string& name);

void print_usage();
void print_license();
// The "-pv" block: two lines and an empty one.
void print_version_block();
