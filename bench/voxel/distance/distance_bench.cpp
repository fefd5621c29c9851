// Distance fields on a solid sphere in a 256^3 grid (and 512^3 for the
// transform). Targets: compute_squared_edt under 1 s; compute_bf_dt and
// sort_boundary each under 2 s; propagate(-1, -1) in seconds.
// Grids one voxel thick: a VoxelDT on 1 x 1 x 10^7 made and computed in
// under 0.5 s, at most 12 bytes per voxel beyond the grid; the transform's
// peak beyond grid and values within max(one slice of 16-bit values, 64 MiB)
// on every shape. sort_boundary on 256^3 of 50 % noise under 3 s, its peak
// within twice the lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/console.h"
#include "tests/support/resident_memory.h"
#include "voxel/distance/VoxelBoundary.h"
#include "voxel/distance/VoxelDT.h"
#include "voxel/Voxels.h"

namespace {

Voxels& sphere(int side)
{
    static std::unique_ptr<Voxels> grids[2];
    auto& grid = grids[side == 512 ? 1 : 0];
    if (!grid) {
        QuietConsole quiet;
        grid = std::make_unique<Voxels>(side, side, side, 0);
        const double c = (side - 1) / 2.0, r = side / 2.0 - 1;
        std::uint8_t* v = grid->voxels.data();
        for (int z = 0; z < side; ++z)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x, ++v) {
                    const double dx = x - c, dy = y - c, dz = z - c;
                    *v = dx * dx + dy * dy + dz * dz <= r * r ? 1 : 0;
                }
    }
    return *grid;
}

void squared_edt(benchmark::State& state)
{
    Voxels& g = sphere(static_cast<int>(state.range(0)));
    QuietConsole quiet;
    VoxelDT dt(&g);
    for (auto _ : state) dt.compute_squared_edt();
    state.counters["voxels/s"] = benchmark::Counter(static_cast<double>(g.size), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(squared_edt)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

void find_boundary(benchmark::State& state)
{
    Voxels& g = sphere(256);
    QuietConsole quiet;
    VoxelDT dt(&g);
    VolumeBoundary b(&g, &dt);
    for (auto _ : state) b.find_boundary(-1);
    state.counters["boundary"] = static_cast<double>(b.counts[static_cast<std::size_t>(b.current)]);
}
BENCHMARK(find_boundary)->Unit(benchmark::kMillisecond)->UseRealTime();

void compute_bf_dt(benchmark::State& state)
{
    Voxels& g = sphere(256);
    QuietConsole quiet;
    VoxelDT dt(&g);
    VolumeBoundary b(&g, &dt);
    for (auto _ : state) b.compute_bf_dt();
    state.counters["layer"] = static_cast<double>(b.counts[static_cast<std::size_t>(b.current)]);
}
BENCHMARK(compute_bf_dt)->Unit(benchmark::kMillisecond)->UseRealTime();

void sort_boundary(benchmark::State& state)
{
    Voxels& g = sphere(256);
    QuietConsole quiet;
    VolumeBoundary b(&g, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        b.find_boundary(-1);
        state.ResumeTiming();
        b.sort_boundary();
    }
}
BENCHMARK(sort_boundary)->Unit(benchmark::kMillisecond)->UseRealTime();

void propagate(benchmark::State& state)
{
    Voxels& g = sphere(256);
    QuietConsole quiet;
    VoxelDT dt(&g);
    VolumeBoundary b(&g, &dt);
    for (auto _ : state) b.propagate(-1, -1);
}
BENCHMARK(propagate)->Unit(benchmark::kMillisecond)->UseRealTime();

using testing_support::reset_peak;
using testing_support::status_kib;

// Runs work once per iteration, after setup (untimed), and returns the
// largest rise of the resident memory's peak over its start, in bytes.
template <class Setup, class Work>
double timed_peak(benchmark::State& state, Setup setup, Work work)
{
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setup();
        reset_peak();
        const long before = status_kib("VmRSS");
        state.ResumeTiming();
        work();
        state.PauseTiming();
        peak = std::max(peak, (status_kib("VmHWM") - before) * 1024.0);
        state.ResumeTiming();
    }
    return peak;
}

// A grid of the given extents, every voxel set but one in a thousand.
std::unique_ptr<Voxels> sparse_clear(int w, int h, int d)
{
    QuietConsole quiet;
    auto g = std::make_unique<Voxels>(w, h, d, 0);
    for (std::int64_t i = 0; i < g->size; ++i) g->voxels[static_cast<std::size_t>(i)] = i % 1000 != 3;
    return g;
}

constexpr double mib = 1 << 20;

// A VoxelDT made and computed on a 1 x 1 x n grid, and the peak resident
// memory it takes per voxel.
void thin_field(benchmark::State& state)
{
    const auto g = sparse_clear(1, 1, static_cast<int>(state.range(0)));
    QuietConsole quiet;
    const double bytes = timed_peak(state, [] {}, [&] {
        VoxelDT dt(g.get());
        dt.compute_squared_edt();
    });
    state.counters["bytes/voxel"] = bytes / static_cast<double>(g->size);
}
BENCHMARK(thin_field)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An announcement of the grid under a VoxelDT of a 1 x 1 x n grid.
void thin_announcement(benchmark::State& state)
{
    const auto g = sparse_clear(1, 1, static_cast<int>(state.range(0)));
    QuietConsole quiet;
    VoxelDT dt(g.get());
    for (auto _ : state) g->notify_refs();
}
BENCHMARK(thin_announcement)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// compute_squared_edt on grids thin along one axis or two, and its peak
// resident memory beyond the grid and the values.
void thin_transform(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1)), d = static_cast<int>(state.range(2));
    const auto g = sparse_clear(w, h, d);
    QuietConsole quiet;
    // The values are in place; the first run touches the scratch first.
    VoxelDT dt(g.get());
    state.counters["peak_MiB_over_values"] = timed_peak(state, [] {}, [&] { dt.compute_squared_edt(); }) / mib;
    state.counters["slice_MiB"] = static_cast<double>(g->wxh) * 2 / mib;
}
BENCHMARK(thin_transform)
    ->Args({1, 1, 20000000})
    ->Args({1, 20000000, 1})
    ->Args({20000000, 1, 1})
    ->Args({16384, 16384, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// sort_boundary on the boundary of 256^3 of 50 % noise: nearly every set
// voxel, one 26-connected group holding most of them.
void sort_noise(benchmark::State& state)
{
    static const auto g = [] {
        QuietConsole quiet;
        auto grid = std::make_unique<Voxels>(256, 256, 256, 0);
        std::mt19937 random(1);
        for (std::int64_t i = 0; i < grid->size; ++i) grid->voxels[static_cast<std::size_t>(i)] = random() % 2;
        return grid;
    }();
    QuietConsole quiet;
    VolumeBoundary b(g.get(), nullptr);
    state.counters["peak_MiB"] = timed_peak(state, [&] { b.find_boundary(-1); }, [&] { b.sort_boundary(); }) / mib;
    state.counters["lists_MiB"] =
        static_cast<double>((b.lists[0].capacity() + b.lists[1].capacity()) * sizeof(std::int64_t)) / mib;
}
BENCHMARK(sort_noise)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
