// Micro-benchmarks of the whole-grid operations on a 512^3 grid holding a
// sphere: copy buffers, votes, bounding box and counts, and the reshapes.
// Each run starts from the same grid; only the operation itself is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "voxel/Voxels.h"

namespace {

constexpr int side = 512;

// The sphere of radius 200 at the centre, value 1, as the grid is rebuilt from.
const std::vector<unsigned char>& sphere()
{
    static const std::vector<unsigned char> values = [] {
        std::vector<unsigned char> v(static_cast<std::size_t>(side) * side * side);
        const int c = side / 2;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                for (int k = 0; k < side; ++k) {
                    const int r2 = (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c);
                    v[(static_cast<std::size_t>(i) * side + j) * side + k] = r2 < 200 * 200;
                }
        return v;
    }();
    return values;
}

Voxels& grid()
{
    static Voxels g;
    return g;
}

// The grid back to the sphere (re-sized when an operation changed its shape).
Voxels& fresh()
{
    Voxels& g = grid();
    if (g.width != side || g.height != side || g.depth != side || g.voxels.size() != sphere().size())
        g.init(side, side, side, 0);
    std::memcpy(g.voxels.data(), sphere().data(), sphere().size());
    g.copy.reset();
    return g;
}

using Step = void (*)(Voxels&);

struct Operation {
    const char* name;
    Step prepare;  // untimed, after the grid is reset
    Step run;
};

void nothing(Voxels&) {}

const Operation operations[] = {
    {"make_copy", nothing, [](Voxels& g) { g.make_copy(); }},
    {"and_with_copy", [](Voxels& g) { g.make_copy(); }, [](Voxels& g) { g.and_with_copy(); }},
    {"invert", nothing, [](Voxels& g) { g.invert(); }},
    {"process_votes", nothing, [](Voxels& g) { g.process_votes(); }},
    {"compute_bounding_box", nothing, [](Voxels& g) { benchmark::DoNotOptimize(g.compute_bounding_box()); }},
    {"print_count", nothing, [](Voxels& g) { g.print_count(); }},
    {"downsample", nothing, [](Voxels& g) { g.downsample(4); }},
    {"swap_yz", nothing, [](Voxels& g) { g.swap_yz(); }},
    {"swap_xy", nothing, [](Voxels& g) { g.swap_xy(); }},
    {"add_border", nothing, [](Voxels& g) { g.add_border(false); }},
    {"crop", nothing, [](Voxels& g) { g.crop(); }},
    {"expand", nothing, [](Voxels& g) { benchmark::DoNotOptimize(g.expand()); }},
    {"dilate", nothing, [](Voxels& g) { g.dilate(); }},
};

void timed(benchmark::State& state, const Operation& op)
{
    QuietConsole quiet;
    for (auto _ : state) {
        Voxels& g = fresh();
        op.prepare(g);
        const auto start = std::chrono::steady_clock::now();
        op.run(g);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        benchmark::DoNotOptimize(g.voxels.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (const Operation& op : operations)
        benchmark::RegisterBenchmark(op.name, timed, op)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
