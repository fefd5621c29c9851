// Micro-benchmarks of the merge operations on 512^3 grids: a labelled sphere
// merged with an overlapping box (long runs, mostly clear) and two models of
// noisy labels (every voxel set, values changing voxel to voxel).
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <streambuf>

#include "platform/console.h"
#include "voxel/Voxels.h"

namespace {

// Every grid is 512^3 = 134,217,728 voxels, and restore and keep_original copy size bytes, so each
// Pair holds three buffers of about 128 MiB: a, b and the snapshot of a.
constexpr int side = 512;


// The timed passes write to a. a_as_made holds a's bytes as the model built them, so each pass
// starts from the same input whatever the previous pass left.
struct Pair {
    std::unique_ptr<Voxels> a, b;
    std::unique_ptr<unsigned char[]> a_as_made; // to restore a between runs
};

// The grid is built inside a QuietConsole, so the constructor's console output does not mix with
// the benchmark report.
std::unique_ptr<Voxels> new_grid()
{
    QuietConsole q;
    return std::make_unique<Voxels>(side, side, side, 0);
}

// This must run only once a is fully filled, because restore copies back exactly this snapshot.
// The buffer is sized from a's size at this moment.
void keep_original(Pair& p)
{
    const auto n = static_cast<std::size_t>(p.a->size);
    p.a_as_made = std::make_unique<unsigned char[]>(n);
    std::memcpy(p.a_as_made.get(), p.a->voxels.data(), n);
}

// The copy assumes a still has the size it had in keep_original; a pass that resized a would
// overrun the snapshot.
void restore(Pair& p)
{
    std::memcpy(p.a->voxels.data(), p.a_as_made.get(), static_cast<std::size_t>(p.a->size));
}

// Sphere of radius 200 labelled by shell (1 to 8); box over a third of the grid, label 9.
Pair& sphere_and_box()
{
    // The model is built once, on the first call, and shared by the merge, merge_with_maps and
    // removal benchmarks; run_merge and run_removal restore a before each pass.
    static Pair p = [] {
        Pair m{new_grid(), new_grid(), nullptr};
        const int c = side / 2;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                // The code treats k as contiguous from get_index(i, j, 0), so one row pointer
                // serves the whole innermost loop.
                unsigned char* row = m.a->voxels.data() + m.a->get_index(i, j, 0);
                unsigned char* box = m.b->voxels.data() + m.b->get_index(i, j, 0);
                for (int k = 0; k < side; ++k) {
                    const int r2 = (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c);
                    // r2 < 40000 gives r2 / 5000 in 0..7, so the labels run from 1 to 8. For
                    // example, r2 = 12000 gives 1 + 2 = 3.
                    if (r2 < 200 * 200) row[k] = static_cast<unsigned char>(1 + r2 / (5000));
                    // The box covers 260 x 300 x 330 voxels, i in [200, 460), j in [100, 400) and
                    // k in [150, 480), and overlaps the sphere.
                    if (i >= 200 && i < 460 && j >= 100 && j < 400 && k >= 150 && k < 480) box[k] = 9;
                }
            }
        keep_original(m);
        return m;
    }();
    return p;
}

// Every voxel set, labels 1 to 16 at random.
Pair& noisy()
{
    static Pair p = [] {
        Pair m{new_grid(), new_grid(), nullptr};
        // A fixed seed makes every run build the same noise.
        std::mt19937_64 rng(3);
        for (Voxels* g : {m.a.get(), m.b.get()}) {
            unsigned char* v = g->voxels.data();
            // Each 64-bit draw fills 8 voxels, one byte each. 512^3 is a multiple of 8, so v[i +
            // k] never runs past the end. 1 + (bits & 15) gives labels 1..16 and never 0.
            for (std::int64_t i = 0; i < g->size; i += 8) {
                std::uint64_t bits = rng();
                for (int k = 0; k < 8; ++k, bits >>= 8) v[i + k] = static_cast<unsigned char>(1 + (bits & 15));
            }
        }
        // Half the second model clear, so all three merge cases occur.
        for (std::int64_t i = 0; i < m.b->size; i += 2) m.b->voxels[i] = 0;
        keep_original(m);
        return m;
    }();
    return p;
}

// Maps that translate every label the models use.
const std::map<int, int>& full_map()
{
    // Each label v in 1..255 maps to 255 - v. For example, 9 maps to 246 and 255 maps to 0.
    static const std::map<int, int> m = [] {
        std::map<int, int> out;
        for (int v = 1; v < 256; ++v) out[v] = 255 - v;
        return out;
    }();
    return m;
}

void run_merge(benchmark::State& state, Pair& p, bool maps)
{
    for (auto _ : state) {
        state.PauseTiming();
        restore(p);
        state.ResumeTiming();
        // The QuietConsole is built inside the timed region, so its cost counts toward each pass.
        QuietConsole q;
        if (maps)
            benchmark::DoNotOptimize(p.a->merge_with_maps(*p.b, 1, full_map(), full_map()));
        else
            p.a->merge(*p.b, 1);
        // Keeps the writes into a from being discarded as unused.
        benchmark::ClobberMemory();
    }
    // Items are voxels of one grid per pass, so the reported rate is voxels per second.
    state.SetItemsProcessed(state.iterations() * p.a->size);
}

void BM_merge_sphere_box(benchmark::State& s) { run_merge(s, sphere_and_box(), false); }
void BM_merge_noisy(benchmark::State& s) { run_merge(s, noisy(), false); }
void BM_merge_with_maps_sphere_box(benchmark::State& s) { run_merge(s, sphere_and_box(), true); }
void BM_merge_with_maps_noisy(benchmark::State& s) { run_merge(s, noisy(), true); }

// Only a is touched by the pass; b is ignored here.
void run_removal(benchmark::State& state, Pair& p)
{
    for (auto _ : state) {
        state.PauseTiming();
        restore(p);
        state.ResumeTiming();
        QuietConsole q;
        p.a->remove_internal_voxels();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * p.a->size);
}

void BM_remove_internal_voxels_sphere(benchmark::State& s) { run_removal(s, sphere_and_box()); }
void BM_remove_internal_voxels_noisy(benchmark::State& s) { run_removal(s, noisy()); }

} // namespace

BENCHMARK(BM_merge_sphere_box)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_merge_noisy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_merge_with_maps_sphere_box)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_merge_with_maps_noisy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_remove_internal_voxels_sphere)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_remove_internal_voxels_noisy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
