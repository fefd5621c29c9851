#include "merge/program.h"

#include "merge/command_line.h"
#include "platform/console.h"
#include "timing/WallTimer.h"

#include <cstddef>
#include <iostream>

void print_banner()
{
    say("");
    say("--- [kerdal_merge] kerdal voxel model merger, version ", merge_version, ", build #", merge_build, " on ",
        merge_build_date, ", running on ", platform_name);
    say("--- written by the kerdal_merge developers");
    say("");
}

void print_settings()
{
    say("Writing merged voxels to [", output_filename, "]");
    say("  when both a voxel is set in both input files, set it to: ", static_cast<int>(overlap_value));
    say("");
    for (std::size_t which = 0; which < value_maps.size(); ++which) {
        std::cout << "mapping " << which << ": ";
        for (const auto& [key, value] : value_maps[which]) std::cout << "{" << key << " -> " << value << "} ";
        std::cout << std::endl;
    }
}

int run_main(int argc, const char* const* argv)
{
    print_banner();
    // Its stop line closes every run that returns from here.
    WallTimer timer("main timer", 1);
    if (!parse_args(argc, argv)) {
        print_usage();
        if (print_version) print_version_block();
        return 1;
    }
    if (print_version) print_version_block();
    print_settings();
    // The merge run (reading, checking, merging, writing) continues here.
    return 0;
}
