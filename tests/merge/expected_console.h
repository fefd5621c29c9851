/*
 * Holds the program's fixed console texts as lists of lines, for the merge tests to compare
 * captured output against. The operator+ joins lists, so a test can build an expected run from
 * banner, usage and the other pieces in the order the program prints them.
 */
#pragma once
// The program's fixed console texts, as the merge tests expect them.
#include "platform/platform_info.h"

#include <string>
#include <vector>

namespace expected_console {

using Lines = std::vector<std::string>;

// a is taken by value, so the caller's list is left unchanged and the returned copy has b's lines
// after a's.
inline Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The second line ends with platform::name, so the expected banner differs from one platform to
// another.
inline const Lines banner = {
    "",
    "--- [kerdal_merge] kerdal voxel model merger, version 0.2, build #86 on 2026/09/28 20:17:06, running on " +
        std::string(platform::name),
    "--- written by the kerdal_merge developers",
    "",
    "Timer [main timer] started",
};

// The first and last entries are empty strings, which stand for the blank lines printed before and
// after the usage text.
inline const Lines usage = {
    "",
    "Usage: kerdal_merge <file1.kerdal> <file2.kerdal> [-o <merged.kerdal>] [-ri] [-pv] [-ov <overlap value>] [-t "
    "<output filetype>] [-map <map1> <map2>]",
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
    "In the output, voxels from both input files are combined (so they keep their values as set in the input files).",
    "",
    "If a voxel is set in both input files, it is set to <overlap value> (range 0-255, where 0 = clear voxel).",
    "",
};

// These three lines are the same text that print_version_block is checked against as a single
// string, split at its newlines.
inline const Lines version_block = {
    "--- version info:",
    "VOXEL library version 0.9, build #1214, timestamp 2026/09/28 20:18:03",
    "",
};

inline const std::string stop_line = "Timer [main timer] stopped at # seconds";

} // namespace expected_console
