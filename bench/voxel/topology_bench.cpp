// Micro-benchmarks of the whole-grid topology passes: a 256^3 grid holding a
// sphere of radius 120 (long runs of voxels whose blocks are full, a thin
// surface where the floods work), a 256^3 grid of noise (every set voxel
// floods), and the seed search on an empty 512^3 grid (a full scan).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "platform/console.h"
#include "voxel/Voxels.h"

namespace {

// Besides voxels, the grid gets a types buffer sized to the voxel count.
std::unique_ptr<Voxels> new_grid(int side)
{
    QuietConsole q;
    auto g = std::make_unique<Voxels>(side, side, side, 0);
    g->types = platform::HeapArray(static_cast<std::size_t>(g->size));
    return g;
}

Voxels& sphere()
{
    // Built once and shared by the find_feature_points and mark_all_simple benchmarks. Nothing is
    // restored between passes, so later passes run on whatever the earlier ones left in the grid.
    static const std::unique_ptr<Voxels> g = [] {
        constexpr int side = 256, c = side / 2, r = 120;
        auto s = new_grid(side);
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                unsigned char* row = s->voxels.data() + s->get_index(i, j, 0);
                for (int k = 0; k < side; ++k)
                    row[k] = (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c) < r * r ? 1 : 0;
            }
        return s;
    }();
    return *g;
}

Voxels& noise()
{
    static const std::unique_ptr<Voxels> g = [] {
        auto s = new_grid(256);
        std::mt19937_64 rng(7);
        // The low bit of each seeded draw sets the voxel to 5 or 0, so about half the voxels are
        // set.
        for (std::int64_t i = 0; i < s->size; ++i) s->voxels[static_cast<std::size_t>(i)] = (rng() & 1) ? 5 : 0;
        return s;
    }();
    return *g;
}

// pass is a no-argument member of Voxels. Unlike merge_bench, the grid is not reset between
// iterations.
void run(benchmark::State& state, Voxels& g, void (Voxels::*pass)())
{
    for (auto _ : state) {
        QuietConsole q;
        (g.*pass)();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * g.size);
}

void BM_find_feature_points_sphere256(benchmark::State& s) { run(s, sphere(), &Voxels::find_feature_points); }
void BM_mark_all_simple_sphere256(benchmark::State& s) { run(s, sphere(), &Voxels::mark_all_simple); }
void BM_find_feature_points_noise256(benchmark::State& s) { run(s, noise(), &Voxels::find_feature_points); }
void BM_mark_all_simple_noise256(benchmark::State& s) { run(s, noise(), &Voxels::mark_all_simple); }

void BM_find_seed_empty512(benchmark::State& state)
{
    // All-clear grid, built once.
    static const std::unique_ptr<Voxels> g = [] {
        QuietConsole q;
        return std::make_unique<Voxels>(512, 512, 512, 0);
    }();
    for (auto _ : state) {
        QuietConsole q;
        // DoNotOptimize keeps the seed search from being dropped as unused.
        benchmark::DoNotOptimize(g->find_seed());
    }
    state.SetItemsProcessed(state.iterations() * g->size);
}

// Medians of three runs each.
void three_runs(benchmark::internal::Benchmark* b)
{
    // Each benchmark runs three times, and only the aggregates across the runs are reported.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_find_feature_points_sphere256)->Apply(three_runs);
BENCHMARK(BM_mark_all_simple_sphere256)->Apply(three_runs);
BENCHMARK(BM_find_feature_points_noise256)->Apply(three_runs);
BENCHMARK(BM_mark_all_simple_noise256)->Apply(three_runs);
BENCHMARK(BM_find_seed_empty512)->Apply(three_runs);

BENCHMARK_MAIN();
