// End-to-end timing of kerdal_merge on two NRRD inputs of side 512 and 500
// (the program reads them through the NRRD reader when the names end in
// .nrrd). Target: two 512^3 inputs merged in under 1 s. Prints wall time
// (best of the repetitions) and the child's peak resident memory; never
// fails a build.
//
//   nrrd_merge_driver [repetitions] [-s side]... [-p program]...
//
// -s replaces the default sides; each -p adds a program to run on the same
// inputs after the built one, repetition by repetition, so an older build is
// measured under the same load.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/merge/run_merge.h"
#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"


namespace {

namespace fs = std::filesystem;

// A ball of labels in one input, a box in the other, written as NRRD under
// the name the program opens (base + ".kerdal").
bool write_input(const fs::path& dir, const std::string& base, int side, bool ball)
{
    QuietConsole quiet;
    Voxels grid(side, side, side, 0);
    std::size_t i = 0;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x, ++i) {
                const int dx = x - side / 2, dy = y - side / 2, dz = z - side / 2;
                const bool in = ball ? dx * dx + dy * dy + dz * dz < side * side / 7
                                     : x > side / 3 && y > side / 3 && z > side / 3;
                grid.voxels[i] = in ? static_cast<std::uint8_t>(ball ? 1 + z % 5 : 7) : 0;
            }
    VoxelFile file(&grid, (dir / base).string());
    if (file.open_for_writing(VoxelFile::FILETYPE_NRRD) != 1 || file.write_file() != 1) return false;
    std::error_code ec;
    fs::rename(file.filename, dir / (base + ".kerdal"), ec);
    return !ec;
}

using bench_support::Measure;
using bench_support::run_merge;

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 5;
    std::vector<int> sides;
    std::vector<std::string> programs{KERDAL_MERGE_EXE};
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-s" && a + 1 < argc)
            sides.push_back(std::max(1, std::atoi(argv[++a])));
        else if (arg == "-p" && a + 1 < argc)
            programs.push_back(fs::absolute(argv[++a]).string());
        else
            repetitions = std::max(1, std::atoi(argv[a]));
    }
    if (sides.empty()) sides = {512, 500};
    std::string pattern = (fs::temp_directory_path() / "nrrd_merge_driver.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::cout << "cannot make a temporary folder" << std::endl;
        return 0;
    }
    const fs::path dir = pattern;
    for (std::size_t p = 0; p < programs.size(); ++p) std::cout << "program " << p << ": " << programs[p] << std::endl;
    std::cout << "side  program  status  best s  median s  peak RSS MiB" << std::endl;
    for (const int side : sides) {
        if (!write_input(dir, "a", side, true) || !write_input(dir, "b", side, false)) {
            std::cout << side << ": writing the inputs failed" << std::endl;
            continue;
        }
        std::vector<std::vector<double>> times(programs.size());
        std::vector<Measure> last(programs.size());
        for (int r = 0; r < repetitions; ++r)
            for (std::size_t p = 0; p < programs.size(); ++p) {
                last[p] = run_merge(dir, {"a.nrrd", "b.nrrd", "-o", "out"}, programs[p]);
                fs::remove(dir / "out.kerdal");
                times[p].push_back(last[p].seconds);
            }
        for (std::size_t p = 0; p < programs.size(); ++p) {
            std::sort(times[p].begin(), times[p].end());
            char line[160];
            std::snprintf(line, sizeof line, "%4d  %7zu  %6d  %6.3f  %8.3f  %12.1f", side, p, last[p].status,
                          times[p].front(), times[p][times[p].size() / 2], last[p].peak_kib / 1024.0);
            std::cout << line << std::endl;
        }
    }
    fs::remove_all(dir);
    return 0;
}
