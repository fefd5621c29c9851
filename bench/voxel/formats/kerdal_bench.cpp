// Reading and writing kerdal, and writing txt, on 512^3 grids: a sparse model
// (a ball in an empty box: long runs) and a noisy one (every voxel differs
// from the next: one run per voxel). Targets: kerdal at 1 G voxels/s sparse and
// 300 M voxels/s noisy, either way; txt at 200 MB/s of text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "bench/bench_support.h"
#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

namespace {

constexpr int side = 512;


using bench_support::scratch;

enum Model { sparse = 0, noisy = 1 };

Voxels& model(Model m)
{
    static std::unique_ptr<Voxels> grids[2];
    if (!grids[m]) {
        QuietConsole quiet;
        grids[m] = std::make_unique<Voxels>(side, side, side, 0);
        std::uint8_t* v = grids[m]->voxels.data();
        std::size_t i = 0;
        for (int z = 0; z < side; ++z)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x, ++i) {
                    if (m == sparse) {
                        const int dx = x - 256, dy = y - 256, dz = z - 256;
                        v[i] = dx * dx + dy * dy + dz * dz < 200 * 200 ? (z < 256 ? 1 : 2) : 0;
                    } else {
                        const auto h = static_cast<std::uint32_t>(i * 2654435761u) >> 24;
                        v[i] = (i & 1) ? static_cast<std::uint8_t>(1 + h % 255) : 0;
                    }
                }
    }
    return *grids[m];
}

const char* model_name(Model m) { return m == sparse ? "sparse" : "noisy"; }

// Writes grid as type under a fresh name; returns the name.
std::string write_once(Voxels& grid, int type, const std::string& base)
{
    QuietConsole quiet;
    VoxelFile f(&grid, (scratch() / base).string());
    f.version = 2;
    if (!f.open_for_writing(type) || !f.write_file()) std::abort();
    return f.filename;
}

void BM_WriteKerdal(benchmark::State& state)
{
    const auto m = static_cast<Model>(state.range(0));
    Voxels& grid = model(m);
    for (auto _ : state) {
        const std::string name = write_once(grid, VoxelFile::FILETYPE_KERDAL, std::string("w_") + model_name(m));
        state.PauseTiming();
        std::filesystem::remove(name);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * grid.size);
    state.SetLabel(model_name(m));
}

void BM_ReadKerdal(benchmark::State& state)
{
    const auto m = static_cast<Model>(state.range(0));
    const std::string name = write_once(model(m), VoxelFile::FILETYPE_KERDAL, std::string("r_") + model_name(m));
    const std::string base = name.substr(0, name.size() - std::string(".kerdal").size());
    std::int64_t voxels = 0;
    for (auto _ : state) {
        QuietConsole quiet;
        Voxels grid;
        VoxelFile f(&grid, base);
        if (!f.open_for_reading(VoxelFile::FILETYPE_KERDAL) || !f.read_kerdal()) std::abort();
        voxels = grid.size;
        benchmark::DoNotOptimize(grid.voxels.data());
    }
    std::filesystem::remove(name);
    state.SetItemsProcessed(state.iterations() * voxels);
    state.SetLabel(model_name(m));
}

void BM_WriteTxt(benchmark::State& state)
{
    const auto m = static_cast<Model>(state.range(0));
    Voxels& grid = model(m);
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        const std::string name = write_once(grid, VoxelFile::FILETYPE_TXT, std::string("t_") + model_name(m));
        state.PauseTiming();
        bytes = std::filesystem::file_size(name);
        std::filesystem::remove(name);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetLabel(model_name(m));
}

} // namespace

// The first pass over fresh memory and page cache pays for page faults that a
// steady state does not: warm up, then time a few passes.
#define KERDAL_BENCH_CASES(fn)                                                                                 \
    BENCHMARK(fn)->Arg(sparse)->Arg(noisy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1)    \
        ->MinTime(2)
KERDAL_BENCH_CASES(BM_WriteKerdal);
KERDAL_BENCH_CASES(BM_ReadKerdal);
KERDAL_BENCH_CASES(BM_WriteTxt);

BENCHMARK_MAIN();
