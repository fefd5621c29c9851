// Distance fields on a solid sphere in a 256^3 grid (and 512^3 for the
// transform). Targets: compute_squared_edt under 1 s; compute_bf_dt and
// sort_boundary each under 2 s; propagate(-1, -1) in seconds.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/console.h"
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

} // namespace

BENCHMARK_MAIN();
