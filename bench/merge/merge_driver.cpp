// End-to-end timing of kerdal_merge: generates model pairs with the project's
// writer in a private temporary folder, runs the program on them (default,
// "-ri", "-map") and prints wall time, voxels per second and the child's peak
// resident memory. It prints figures and never fails a build.
//
//   merge_driver [repetitions] [-p program]...
//                        each -p adds a program (another build) run on the
//                        same models, interleaved with the built one
//   merge_driver wide    one run each, default and "-ri", on two 16384 x 16384 x 4
//                        models (1 GiB each: run it alone)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/merge/run_merge.h"
#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"


namespace {

namespace fs = std::filesystem;


// Fills one slice (index i) of a grid at a time.
using SliceFill = std::function<void(unsigned char* slice, int i, int side)>;

// Generates a width x height x depth model slice by slice and writes it as
// base.kerdal (version 2).
bool write_model(const fs::path& dir, const std::string& base, int width, int height, int depth,
                 const std::function<void(unsigned char* slice, int i)>& fill)
{
    QuietConsole quiet;
    Voxels grid(width, height, depth, 0);
    const std::size_t slice = static_cast<std::size_t>(width) * height;
    for (int i = 0; i < depth; ++i) fill(grid.voxels.data() + slice * i, i);
    VoxelFile file(&grid, (dir / base).string());
    file.version = 2;
    return file.open_for_writing(VoxelFile::FILETYPE_KERDAL) == 1 && file.write_file() == 1;
}

// A solid sphere labelled in five concentric bands (1 to 5).
void sphere(unsigned char* s, int i, int side)
{
    const double c = side / 2.0, r = side * 0.4;
    for (int j = 0; j < side; ++j)
        for (int k = 0; k < side; ++k) {
            const double d = std::sqrt((i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c));
            s[static_cast<std::size_t>(j) * side + k] = d < r ? static_cast<unsigned char>(1 + 5 * d / r) : 0;
        }
}

// A box over the sphere's upper corner, value 7.
void box(unsigned char* s, int i, int side)
{
    const int lo = side * 3 / 10, hi = side * 9 / 10;
    if (i < lo || i >= hi) return;
    for (int j = lo; j < hi; ++j)
        for (int k = lo; k < hi; ++k) s[static_cast<std::size_t>(j) * side + k] = 7;
}

// Labels 0 to 3 in runs of 1 to 4 voxels: most runs are short.
SliceFill noisy(std::uint64_t seed)
{
    return [seed](unsigned char* s, int i, int side) {
        std::uint64_t x = seed ^ (0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(i + 1));
        const std::size_t n = static_cast<std::size_t>(side) * side;
        for (std::size_t p = 0; p < n;) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const auto value = static_cast<unsigned char>(x & 3);
            const std::size_t run = std::min<std::size_t>(1 + (x >> 2 & 3), n - p);
            std::fill_n(s + p, run, value);
            p += run;
        }
    };
}

// Sparse: one voxel in 4096 set (labels 1 to 3), plus a small cube.
SliceFill sparse(std::uint64_t seed)
{
    return [seed](unsigned char* s, int i, int side) {
        std::uint64_t x = seed ^ (0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(i + 1));
        const std::size_t n = static_cast<std::size_t>(side) * side;
        for (std::size_t p = 0; p < n; p += 4096) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            s[std::min(n - 1, p + (x & 4095))] = static_cast<unsigned char>(1 + x % 3);
        }
        const int lo = side / 2 - 32, hi = side / 2 + 32;
        if (i >= lo && i < hi)
            for (int j = lo; j < hi; ++j) std::fill_n(s + static_cast<std::size_t>(j) * side + lo, hi - lo, 2);
    };
}

using bench_support::Measure;
using bench_support::run_merge;

struct PairSpec {
    std::string name;
    int side;
    SliceFill a, b;
    std::string map1, map2;
};

} // namespace

// Two 16384 x 16384 x 4 models, each a filled square over all four slices
// (so the two middle slices have internal voxels), offset from each other:
// the memory "-ri" needs beyond the two grids.
void wide_pair(const fs::path& dir)
{
    constexpr int side = 16384, depth = 4;
    auto square = [](int lo, int hi, unsigned char value) {
        return [=](unsigned char* s, int) {
            for (int j = lo; j < hi; ++j) std::fill_n(s + static_cast<std::size_t>(j) * side + lo, hi - lo, value);
        };
    };
    if (!write_model(dir, "a", side, side, depth, square(1024, 12288, 3)) ||
        !write_model(dir, "b", side, side, depth, square(4096, 15360, 5))) {
        std::cout << "writing the models failed" << std::endl;
        return;
    }
    const double grid_mib = double{side} * side * depth / (1 << 20);
    std::cout << "16384 x 16384 x 4 pair (" << grid_mib << " MiB per grid), one run each" << std::endl;
    std::cout << "options  status  wall s  peak RSS MiB  above the two grids MiB" << std::endl;
    for (const auto& [label, options] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"default", {}}, {"-ri", {"-ri"}}}) {
        std::vector<std::string> args = {"a.kerdal", "b.kerdal", "-o", "out.kerdal"};
        args.insert(args.end(), options.begin(), options.end());
        const Measure m = run_merge(dir, args);
        fs::remove(dir / "out.kerdal");
        char line[160];
        std::snprintf(line, sizeof line, "%-8s %6d  %6.2f  %12.1f  %23.1f", label.c_str(), m.status, m.seconds,
                      m.peak_kib / 1024.0, m.peak_kib / 1024.0 - 2 * grid_mib);
        std::cout << line << std::endl;
    }
}

int main(int argc, char** argv)
{
    const bool wide = argc > 1 && std::string(argv[1]) == "wide";
    int repetitions = 3;
    std::vector<std::string> programs{KERDAL_MERGE_EXE};
    for (int a = wide ? 2 : 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-p" && a + 1 < argc)
            programs.push_back(fs::absolute(argv[++a]).string());
        else
            repetitions = std::max(1, std::atoi(argv[a]));
    }
    std::string pattern = (fs::temp_directory_path() / "merge_driver.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::cout << "cannot make a temporary folder" << std::endl;
        return 0;
    }
    const fs::path dir = pattern;
    if (wide) {
        wide_pair(dir);
        fs::remove_all(dir);
        return 0;
    }

    const PairSpec pairs[] = {
        {"512^3 sphere + box", 512, sphere, box, "1:11,2:12,3:13,4:14,5:15", "7:17"},
        {"512^3 noisy labels", 512, noisy(1), noisy(2), "1:4,2:5,3:6", "1:7,2:8,3:9"},
        {"1024^3 sparse", 1024, sparse(3), sparse(4), "1:4,2:5,3:6", "1:7,2:8,3:9"},
    };
    for (std::size_t p = 0; p < programs.size(); ++p) std::cout << "program " << p << ": " << programs[p] << std::endl;
    std::cout << "pair                 options  prog  status  best s  median s  Mvoxel/s  peak RSS MiB  2 grids + 64 MiB"
              << std::endl;
    for (const auto& p : pairs) {
        const auto gen_start = std::chrono::steady_clock::now();
        auto cube = [&p](const SliceFill& f) { return [&p, &f](unsigned char* s, int i) { f(s, i, p.side); }; };
        if (!write_model(dir, "a", p.side, p.side, p.side, cube(p.a)) ||
            !write_model(dir, "b", p.side, p.side, p.side, cube(p.b))) {
            std::cout << p.name << ": writing the models failed" << std::endl;
            continue;
        }
        const double gen_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count();
        const double voxels = std::pow(static_cast<double>(p.side), 3);
        const double bound_mib = 2 * voxels / (1 << 20) + 64;
        std::cout << p.name << ": generated in " << gen_s << " s, files of " << fs::file_size(dir / "a.kerdal")
                  << " and " << fs::file_size(dir / "b.kerdal") << " bytes" << std::endl;
        const std::vector<std::pair<std::string, std::vector<std::string>>> variants = {
            {"default", {}}, {"-ri", {"-ri"}}, {"-map", {"-map", p.map1, p.map2}}};
        for (const auto& [label, options] : variants) {
            std::vector<std::string> args = {"a.kerdal", "b.kerdal", "-o", "out.kerdal"};
            args.insert(args.end(), options.begin(), options.end());
            // Interleaved, so every program meets the same load.
            std::vector<std::vector<double>> times(programs.size());
            std::vector<long> peaks(programs.size(), 0);
            std::vector<int> statuses(programs.size(), 0);
            for (int r = 0; r < repetitions; ++r)
                for (std::size_t q = 0; q < programs.size(); ++q) {
                    const Measure m = run_merge(dir, args, programs[q]);
                    fs::remove(dir / "out.kerdal");
                    peaks[q] = std::max(peaks[q], m.peak_kib);
                    statuses[q] = m.status;
                    times[q].push_back(m.seconds);
                }
            for (std::size_t q = 0; q < programs.size(); ++q) {
                std::sort(times[q].begin(), times[q].end());
                const double best = times[q].front();
                char line[220];
                std::snprintf(line, sizeof line, "%-20s %-8s %4zu  %6d  %6.3f  %8.3f  %8.1f  %12.1f  %16.1f",
                              p.name.c_str(), label.c_str(), q, statuses[q], best, times[q][times[q].size() / 2],
                              voxels / best / 1e6, peaks[q] / 1024.0, bound_mib);
                std::cout << line << std::endl;
            }
        }
        fs::remove(dir / "a.kerdal");
        fs::remove(dir / "b.kerdal");
    }
    fs::remove_all(dir);
    return 0;
}
