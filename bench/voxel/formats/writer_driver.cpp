// End-to-end timing of every writer reachable through VoxelFile, as the
// program writes its result: a new file in an empty folder, one write per
// process. Each write runs in a process of its own (this program, started
// again with --one), so every build pays the same fresh-process costs and the
// programs given with -p (other builds of this same source) can be
// interleaved with this one write by write. The time runs from
// open_for_writing to the end of write_file; the model is generated before.
// Every file is removed before the next write, so the page cache never holds
// more than one output and nothing grows on the disk.
//
//   writer_driver [repetitions] [-p program]... [-d folder] [-only text]...
//       repetitions  writes per case and program (default 9); printed:
//                    each program's best and median, and against each other
//                    program q the first one's best over q's best and the
//                    median of the rounds' ratios (each round runs every
//                    program once, one after the other)
//       -p           another build's writer_driver, run on the same cases
//       -d           where the private folder is made (default: the
//                    temporary folder); the sync costs of a file system show
//                    only on a disk, not on tmpfs
//       -only        only the cases whose name holds text
//
// Run it pinned to one quiet core (taskset -c N writer_driver ...): the
// writing processes inherit the pinning.
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

namespace {

namespace fs = std::filesystem;

enum class Fill { ball, noise };

struct Model {
    Fill fill;
    int width, height, depth;
};

struct Case {
    std::string_view name;
    Model model;
    int type;
    // The type the file is opened as: the scene type has no name of its own.
    int open_type;
};

constexpr Model noise512{Fill::noise, 512, 512, 512};
constexpr Model ball512{Fill::ball, 512, 512, 512};
constexpr Model noise256{Fill::noise, 256, 256, 256};
constexpr Model ball256{Fill::ball, 256, 256, 256};
constexpr Model ball128{Fill::ball, 128, 128, 128};
constexpr Model disc4096{Fill::ball, 4096, 4096, 1};

using F = VoxelFile;
constexpr Case cases[] = {
    {"kerdal noise512", noise512, F::FILETYPE_KERDAL, F::FILETYPE_KERDAL},
    {"kerdal ball512", ball512, F::FILETYPE_KERDAL, F::FILETYPE_KERDAL},
    {"txt noise512", noise512, F::FILETYPE_TXT, F::FILETYPE_TXT},
    {"txt ball512", ball512, F::FILETYPE_TXT, F::FILETYPE_TXT},
    {"vt noise512", noise512, F::FILETYPE_VT, F::FILETYPE_VT},
    {"vt ball512", ball512, F::FILETYPE_VT, F::FILETYPE_VT},
    {"hips noise512", noise512, F::FILETYPE_HIPS, F::FILETYPE_HIPS},
    {"hips ball512", ball512, F::FILETYPE_HIPS, F::FILETYPE_HIPS},
    {"mira noise512", noise512, F::FILETYPE_MIRA, F::FILETYPE_MIRA},
    {"mira ball512", ball512, F::FILETYPE_MIRA, F::FILETYPE_MIRA},
    {"raw noise512", noise512, F::FILETYPE_RAW, F::FILETYPE_RAW},
    {"raw ball512", ball512, F::FILETYPE_RAW, F::FILETYPE_RAW},
    {"vtk noise512", noise512, F::FILETYPE_VTK, F::FILETYPE_VTK},
    {"vtk ball512", ball512, F::FILETYPE_VTK, F::FILETYPE_VTK},
    {"schematic noise256", noise256, F::FILETYPE_SCHEMATIC, F::FILETYPE_SCHEMATIC},
    {"schematic ball512", ball512, F::FILETYPE_SCHEMATIC, F::FILETYPE_SCHEMATIC},
    {"nrrd noise512", noise512, F::FILETYPE_NRRD, F::FILETYPE_NRRD},
    {"nrrd ball512", ball512, F::FILETYPE_NRRD, F::FILETYPE_NRRD},
    {"msh ball256", ball256, F::FILETYPE_MSH, F::FILETYPE_MSH},
    {"msh ball128", ball128, F::FILETYPE_MSH, F::FILETYPE_MSH},
    {"wrl ball512", ball512, F::FILETYPE_WRL, F::FILETYPE_RAW},
    {"wrl ball256", ball256, F::FILETYPE_WRL, F::FILETYPE_RAW},
    {"ppm disc4096", disc4096, F::FILETYPE_PPM, F::FILETYPE_PPM},
};

// A ball of radius 0.4 of the smallest extent above 1, centred, labelled in
// five concentric bands (1 to 5); on a one-slice grid, a disc.
void fill_ball(Voxels& grid)
{
    const int w = grid.width, h = grid.height, d = grid.depth;
    int smallest = std::max({w, h, d});
    for (int e : {w, h, d})
        if (e > 1) smallest = std::min(smallest, e);
    const double r = 0.4 * smallest, cw = w / 2, ch = h / 2, cd = d / 2;
    std::uint8_t* v = grid.voxels.data();
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < w; ++k, ++v) {
                const double d2 = (i - cd) * (i - cd) + (j - ch) * (j - ch) + (k - cw) * (k - cw);
                if (d2 < r * r) *v = static_cast<std::uint8_t>(1 + 5 * std::sqrt(d2) / r);
            }
}

// Labels 0 to 3 in runs of 1 to 4 voxels: most runs are short.
void fill_noise(Voxels& grid)
{
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    const auto n = static_cast<std::size_t>(grid.size);
    std::uint8_t* v = grid.voxels.data();
    for (std::size_t p = 0; p < n;) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::size_t run = std::min<std::size_t>(1 + (x >> 2 & 3), n - p);
        std::fill_n(v + p, run, static_cast<std::uint8_t>(x & 3));
        p += run;
    }
}

const Case* find_case(std::string_view name)
{
    for (const Case& c : cases)
        if (c.name == name) return &c;
    return nullptr;
}

// The child: one timed write of case c in the current folder; prints
// "seconds bytes", or nothing when the write failed.
int write_one(const Case& c)
{
    std::unique_ptr<Voxels> grid;
    double seconds = 0;
    std::string name;
    bool ok = false;
    {
        QuietConsole quiet;
        grid = std::make_unique<Voxels>(c.model.width, c.model.height, c.model.depth, 0);
        if (c.model.fill == Fill::ball)
            fill_ball(*grid);
        else
            fill_noise(*grid);
        VoxelFile file(grid.get(), "out");
        file.version = 2;
        if (c.type == F::FILETYPE_PPM) file.slice_index = 0;
        const auto start = std::chrono::steady_clock::now();
        ok = file.open_for_writing(c.open_type) == 1;
        if (ok) {
            file.filetype = c.type;
            ok = file.write_file() == 1;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        name = file.filename;
    }
    std::error_code error;
    const std::uintmax_t bytes = fs::file_size(name, error);
    if (ok && !error) std::cout << seconds << ' ' << bytes << std::endl;
    return ok ? 0 : 1;
}

struct Write {
    bool ok = false;
    double seconds = 0;
    std::uintmax_t bytes = 0;
};

// Runs program --one name in dir, then empties dir.
Write run_one(const std::string& program, std::string_view name, const fs::path& dir)
{
    const auto text = bench_support::output_of({program, "--one", std::string(name)}, dir.string());
    Write w;
    if (text) {
        std::istringstream in(*text);
        w.ok = static_cast<bool>(in >> w.seconds >> w.bytes);
    }
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    return w;
}

std::string file_system_of(const fs::path& dir)
{
    struct statfs s {};
    if (statfs(dir.c_str(), &s) != 0) return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
    case EXT4_SUPER_MAGIC: return "ext2/3/4";
    case TMPFS_MAGIC: return "tmpfs (no disk: sync costs do not show)";
    case XFS_SUPER_MAGIC: return "xfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(s.f_type));
        return hex;
    }
    }
}

// Of sorted values; the mean of the middle two for an even count.
double median(const std::vector<double>& sorted)
{
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    std::string list;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) list += (list.empty() ? "" : ",") + std::to_string(c);
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--one") {
        const Case* c = find_case(argv[2]);
        return c ? write_one(*c) : 2;
    }
    int repetitions = 9;
    std::vector<std::string> programs{fs::canonical("/proc/self/exe").string()};
    fs::path base = fs::temp_directory_path();
    std::vector<std::string> only;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-p" && a + 1 < argc)
            programs.push_back(fs::absolute(argv[++a]).string());
        else if (arg == "-d" && a + 1 < argc)
            base = argv[++a];
        else if (arg == "-only" && a + 1 < argc)
            only.emplace_back(argv[++a]);
        else
            repetitions = std::max(1, std::atoi(argv[a]));
    }
    std::string pattern = (base / "writer_driver.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::cout << "cannot make a folder in " << base << std::endl;
        return 0;
    }
    const fs::path dir = pattern;
    for (std::size_t p = 0; p < programs.size(); ++p) std::cout << "program " << p << ": " << programs[p] << std::endl;
    std::cout << "folder " << dir.string() << " on " << file_system_of(dir) << "; cores " << cores() << "; load "
              << load_average() << "; best and median of " << repetitions << std::endl;
    std::string head = "case                ";
    for (std::size_t q = 0; q < programs.size(); ++q) {
        char cell[64];
        std::snprintf(cell, sizeof cell, "  %8s  %8s", ("best" + std::to_string(q) + " s").c_str(),
                      ("med" + std::to_string(q) + " s").c_str());
        head += cell;
    }
    head += "    file MB";
    for (std::size_t q = 1; q < programs.size(); ++q) {
        const std::string n = std::to_string(q);
        head += "  best 0/" + n + "  paired 0/" + n;
    }
    std::cout << head << std::endl;
    for (const Case& c : cases) {
        if (!only.empty() && std::none_of(only.begin(), only.end(),
                                          [&c](const std::string& o) { return c.name.find(o) != std::string::npos; }))
            continue;
        // times[q][r]: program q's write in round r, 0 when it failed.
        std::vector<std::vector<double>> times(programs.size(), std::vector<double>(repetitions, 0.0));
        std::vector<std::uintmax_t> bytes(programs.size(), 0);
        // Interleaved, every other round in the reverse order: each program
        // meets the same load, and none always follows the same one.
        for (int r = 0; r < repetitions; ++r)
            for (std::size_t i = 0; i < programs.size(); ++i) {
                const std::size_t q = r % 2 == 0 ? i : programs.size() - 1 - i;
                const Write w = run_one(programs[q], c.name, dir);
                if (w.ok) {
                    times[q][r] = w.seconds;
                    bytes[q] = w.bytes;
                }
            }
        std::string line = std::string(c.name) + std::string(c.name.size() < 20 ? 20 - c.name.size() : 0, ' ');
        char cell[64];
        std::vector<double> best(programs.size(), 0.0);
        for (std::size_t q = 0; q < programs.size(); ++q) {
            if (std::find(times[q].begin(), times[q].end(), 0.0) != times[q].end()) {
                line += "    failed         -";
                continue;
            }
            std::vector<double> sorted = times[q];
            std::sort(sorted.begin(), sorted.end());
            best[q] = sorted.front();
            std::snprintf(cell, sizeof cell, "  %8.4f  %8.4f", best[q], median(sorted));
            line += cell;
        }
        std::snprintf(cell, sizeof cell, "  %9.1f", bytes[0] / 1e6);
        line += cell;
        // Paired: the median of each round's ratio, whose two writes ran
        // next to each other: a load that drifts over the run cancels out.
        for (std::size_t q = 1; q < programs.size(); ++q) {
            if (best[0] == 0 || best[q] == 0) {
                line += "           -          -";
                continue;
            }
            std::vector<double> ratios;
            for (int r = 0; r < repetitions; ++r) ratios.push_back(times[0][r] / times[q][r]);
            std::sort(ratios.begin(), ratios.end());
            std::snprintf(cell, sizeof cell, "  %8.3f  %9.3f", best[0] / best[q], median(ratios));
            line += cell;
        }
        std::cout << line << std::endl;
    }
    std::cout << "load at the end " << load_average() << std::endl;
    fs::remove_all(dir);
    return 0;
}
