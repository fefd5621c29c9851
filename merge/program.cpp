#include "merge/program.h"

#include "merge/command_line.h"
#include "platform/console.h"
#include "timing/WallTimer.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

#include <array>
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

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

namespace {

// One input: its grid, the binding that read it, and whether the read worked.
struct Input {
    std::unique_ptr<Voxels> grid;
    std::unique_ptr<VoxelFile> file;
    bool read = false;
};

// Reads input number (1 or 2) from its base name + ".kerdal" with the reader
// the name's own extension chooses, prints its version and dimensions and, with
// "-ri", clears its internal voxels.
void read_input(Input& input, int number, const std::string& name)
{
    input.grid = std::make_unique<Voxels>();
    input.file = std::make_unique<VoxelFile>(input.grid.get(), strip_extension(name));
    input.file->init_flag = 0;
    if (input.file->open_for_reading(VoxelFile::FILETYPE_KERDAL)) input.read = input.file->read_file(name) == 1;
    int width = 0, height = 0, depth = 0;
    input.grid->get_dimensions(width, height, depth);
    say("file ", number, " version: ", input.file->version);
    say("       dimensions (w x h x d): ", width, " x ", height, " x ", depth);
    say("");
    if (remove_internal) input.grid->remove_internal_voxels();
}

bool same_dimensions(const Voxels& a, const Voxels& b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

// Reading, checking, merging and writing; the exit status. 0 only when the
// merged model reached its file whole.
int merge_run()
{
    std::array<Input, 2> inputs;
    for (int f = 0; f < 2; ++f) read_input(inputs[f], f + 1, input_filenames[f]);
    Voxels& first = *inputs[0].grid;
    const Voxels& second = *inputs[1].grid;

    if (!same_dimensions(first, second)) {
        say("\n>>>> Error: input files must have the same dimensions.");
        return 1;
    }
    // Two unreadable inputs agree on 0 x 0 x 0; merging them would report an
    // empty model as success.
    bool unreadable = false;
    for (int f = 0; f < 2; ++f)
        if (!inputs[f].read) {
            say("\n>>>> Error: could not read input file [", input_filenames[f], "]");
            unreadable = true;
        }
    if (unreadable) return 1;

    if (!value_maps[0].empty() || !value_maps[1].empty()) {
        // A model merged only up to a missing value is never written.
        if (!first.merge_with_maps(second, overlap_value, value_maps[0], value_maps[1])) {
            say("\n>>>> Error: value mapping incomplete, no output written.");
            return 1;
        }
    } else {
        first.merge(second, overlap_value);
    }

    VoxelFile output(&first, output_base(output_filename));
    output.version = 2;
    say("  output filetype: ", output_filetype);
    const int type = output_filetype == "kerdal" ? VoxelFile::FILETYPE_KERDAL : VoxelFile::FILETYPE_TXT;
    if (!output.open_for_writing(type)) return 1;
    if (output.write_file() == 1) return 0;
    if (output.removed_incomplete_output()) say("  removed incomplete output [", output.filename, "]");
    return 1;
}

} // namespace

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
    return merge_run();
}
