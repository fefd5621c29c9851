// The axis reorderings timed against other builds in one run: Voxels::swap_yz
// and swap_xy (in-place square transposes) and the depth-fastest gather and
// scatter of the NRRD and VTK data parts, on 512^3, 517 x 517 x 300 and
// 1000 x 1000 x 100 grids (for swap_xy the height and depth change places, as
// it needs depth equal to width). It prints figures and never fails a build.
//
//   reorder_driver [rounds] [-p program]... [operation]...
//       each -p adds another build of this driver; every round runs each case
//       once in every program, in a new process, the order turned round each
//       round, so all meet the same load. Named operations only (swap_yz,
//       swap_xy, gather, scatter, scatter_or), all when none is named. Run it
//       pinned, e.g. taskset -c 5 ...: the children keep the parent's core.
//   reorder_driver -run operation width height depth [times]
//       one child: the operation on a fresh grid once untimed, then times
//       timed runs; prints the best seconds and a hash of the first result.
//       Under valgrind --tool=callgrind --toggle-collect='Voxels::swap_yz()'
//       (or 'gather_depth_fastest*', ...) it gives counts free of timing noise.
//
// The source uses only what the library has long had, so an older checkout
// can build it unchanged and be compared with -p.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/console.h"
#include "voxel/formats/voxel_io.h"
#include "voxel/Voxels.h"

namespace {

// Labels 0 to 3, pseudo-random and the same in every build.
void fill(std::uint8_t* at, std::size_t n, std::uint64_t seed)
{
    std::uint64_t x = seed | 1;
    for (std::size_t i = 0; i < n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::uint64_t w = x & 0x0303030303030303ull;
        std::memcpy(at + i, &w, std::min<std::size_t>(8, n - i));
    }
}

// FNV-1a over the bytes: equal results across builds, as far as a hash can tell.
std::uint64_t hash(const std::uint8_t* at, std::size_t n)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ at[i]) * 0x100000001b3ull;
    return h;
}

// One operation on a width x height x depth grid: set up untimed, run, and
// the bytes it produced.
struct Work {
    std::function<void()> run;
    const std::uint8_t* result = nullptr;
    std::size_t bytes = 0;
};

int child(const std::string& op, int width, int height, int depth, int times)
{
    QuietConsole quiet;
    Voxels g(width, height, depth, 0);
    const std::size_t n = static_cast<std::size_t>(g.size);
    const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t d = static_cast<std::size_t>(depth);
    std::vector<std::uint8_t> file(op == "swap_yz" || op == "swap_xy" ? 0 : n);
    fill(g.voxels.data(), n, 1);
    fill(file.data(), file.size(), 2);
    std::uint8_t* storage = g.voxels.data();
    Work w{nullptr, storage, n};
    if (op == "swap_yz")
        w.run = [&] { g.swap_yz(); };
    else if (op == "swap_xy")
        w.run = [&] { g.swap_xy(); };
    else if (op == "gather")
        w = {[&] { gather_depth_fastest(storage, d, plane, 0, n, file.data()); }, file.data(), n};
    else if (op == "scatter")
        w.run = [&] { scatter_depth_fastest(file.data(), d, plane, 0, n, storage); };
    else if (op == "scatter_or")
        w.run = [&] { scatter_depth_fastest(file.data(), d, plane, 0, n, storage, ScatterStore::or_bits); };
    else
        return 2;
    w.run();
    const std::uint64_t h = hash(w.result, w.bytes);
    double best = 1e9;
    for (int t = 0; t < times; ++t) {
        const auto start = std::chrono::steady_clock::now();
        w.run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.6f %016llx\n", best, static_cast<unsigned long long>(h));
    return 0;
}

struct Case {
    const char* op;
    int width, height, depth;
};

struct Outcome {
    double seconds = 0;  // 0 when the child failed
    std::string hash;
};

// Runs program as a child for one case; its one line of output read back.
Outcome run_child(const std::string& program, const Case& c)
{
    const auto out = bench_support::output_of({program, "-run", c.op, std::to_string(c.width),
                                               std::to_string(c.height), std::to_string(c.depth)});
    if (!out) return {};
    Outcome o;
    char h[32] = {};
    if (std::sscanf(out->c_str(), "%lf %31s", &o.seconds, h) != 2) return {};
    o.hash = h;
    return o;
}

std::string load()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 6 && std::string(argv[1]) == "-run")
        return child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     argc > 6 ? std::max(1, std::atoi(argv[6])) : 3);

    int rounds = 5;
    std::vector<std::string> programs{std::filesystem::canonical("/proc/self/exe").string()};
    std::vector<std::string> named;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-p" && a + 1 < argc)
            programs.push_back(std::filesystem::absolute(argv[++a]).string());
        else if (std::isdigit(static_cast<unsigned char>(arg[0])))
            rounds = std::max(1, std::atoi(argv[a]));
        else
            named.push_back(arg);
    }
    const Case cases[] = {
        {"swap_yz", 512, 512, 512},    {"swap_yz", 517, 517, 300},    {"swap_yz", 1000, 1000, 100},
        {"swap_xy", 512, 512, 512},    {"swap_xy", 517, 300, 517},    {"swap_xy", 1000, 100, 1000},
        {"gather", 512, 512, 512},     {"gather", 517, 517, 300},     {"gather", 1000, 1000, 100},
        {"scatter", 512, 512, 512},    {"scatter", 517, 517, 300},    {"scatter", 1000, 1000, 100},
        {"scatter_or", 512, 512, 512}, {"scatter_or", 517, 517, 300}, {"scatter_or", 1000, 1000, 100},
    };
    for (std::size_t p = 0; p < programs.size(); ++p) std::cout << "program " << p << ": " << programs[p] << std::endl;
    std::cout << "load at start: " << load() << "; " << rounds << " rounds, best of 3 runs in each" << std::endl;
    std::cout << "operation   w x h x d           prog  best ms  median ms  best / prog 0  result" << std::endl;
    for (const Case& c : cases) {
        if (!named.empty() && std::find(named.begin(), named.end(), c.op) == named.end()) continue;
        std::vector<std::vector<double>> times(programs.size());
        std::vector<std::string> hashes(programs.size());
        for (int r = 0; r < rounds; ++r)
            for (std::size_t i = 0; i < programs.size(); ++i) {
                const std::size_t q = r % 2 == 0 ? i : programs.size() - 1 - i;
                const Outcome o = run_child(programs[q], c);
                if (o.seconds > 0) times[q].push_back(o.seconds);
                const std::string h = o.hash.empty() ? "failed" : o.hash;
                if (hashes[q].empty())
                    hashes[q] = h;
                else if (h != hashes[q])
                    hashes[q] = "varies";
            }
        char size[32];
        std::snprintf(size, sizeof size, "%d x %d x %d", c.width, c.height, c.depth);
        const double base = times[0].empty() ? 0 : *std::min_element(times[0].begin(), times[0].end());
        for (std::size_t q = 0; q < programs.size(); ++q) {
            if (times[q].empty()) {
                std::cout << c.op << " " << size << " program " << q << " failed" << std::endl;
                continue;
            }
            std::sort(times[q].begin(), times[q].end());
            const double best = times[q].front();
            char line[200];
            std::snprintf(line, sizeof line, "%-11s %-18s %4zu  %7.2f  %9.2f  %13.3f  %s", c.op, size, q, best * 1e3,
                          times[q][times[q].size() / 2] * 1e3, base > 0 ? best / base : 0.0,
                          q == 0 ? hashes[0].c_str() : hashes[q] == hashes[0] ? "same" : "DIFFERS");
            std::cout << line << std::endl;
        }
    }
    std::cout << "load at end: " << load() << std::endl;
    return 0;
}
