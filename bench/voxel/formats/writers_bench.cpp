// The exchange-format writers on large grids: HIPS, raw and the schematic of
// a 512^3 model (a labelled ball in an empty box), the schematic of the same
// ball at 1024^3 (a 2 GiB tree for a 2 MB file), the mesh of a solid sphere
// of radius 100 in a 256^3 grid. Targets: HIPS and raw under 0.5 s, the
// schematic under 3 s (1024^3: below the 9.7 s of compressing a written
// tree), the mesh (4.2 M elements) under 3 s, its VRML scene
// (100 k voxels) under 1 s. Each case also
// reports the peak memory it takes beyond the grid (target: under 64 MiB).
// The mesh of a 20000 x 20000 x 1 grid holding its diagonal (target: under
// 2 s and 128 MiB beyond the grid), and the VRML scene of a 512^3 grid with
// half its voxels set at random (40 GB of text, to /dev/null; target: under
// 64 MiB beyond the grid), show that memory follows the set voxels of a
// slice, not the lattice or the surface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "platform/console.h"
#include "tests/support/resident_memory.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

namespace {

using bench_support::scratch;

enum Model { ball512 = 0, sphere256 = 1, ball1024 = 2 };

Voxels& model(Model m)
{
    static std::unique_ptr<Voxels> grids[3];
    if (!grids[m]) {
        QuietConsole quiet;
        const bool ball = m != sphere256;
        const int side = m == ball1024 ? 1024 : ball ? 512 : 256;
        const int radius = m == ball1024 ? 400 : ball ? 200 : 100;
        grids[m] = std::make_unique<Voxels>(side, side, side, 0);
        std::uint8_t* v = grids[m]->voxels.data();
        const int c = side / 2;
        for (int z = 0; z < side; ++z)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x, ++v) {
                    const int dx = x - c, dy = y - c, dz = z - c;
                    if (dx * dx + dy * dy + dz * dz < radius * radius) *v = ball && z >= c ? 2 : 1;
                }
    }
    return *grids[m];
}

// A 20000 x 20000 x 1 grid holding its diagonal, every page touched as a
// grid read from a file would be.
Voxels& flat_diagonal()
{
    static std::unique_ptr<Voxels> grid;
    if (!grid) {
        QuietConsole quiet;
        constexpr int side = 20000;
        grid = std::make_unique<Voxels>(side, side, 1, 0);
        std::fill_n(grid->voxels.data(), static_cast<std::size_t>(grid->size), std::uint8_t{0});
        for (std::size_t j = 0; j < side; ++j) grid->voxels[j * side + j] = 1;
    }
    return *grid;
}

// 512^3 with half the voxels set at random, labels 1 to 200.
Voxels& noisy512()
{
    static std::unique_ptr<Voxels> grid;
    if (!grid) {
        QuietConsole quiet;
        grid = std::make_unique<Voxels>(512, 512, 512, 0);
        std::mt19937_64 random(1);
        for (std::size_t i = 0; i < static_cast<std::size_t>(grid->size); ++i) {
            const std::uint64_t r = random();
            grid->voxels[i] = r & 1 ? static_cast<std::uint8_t>(1 + (r >> 8) % 200) : 0;
        }
    }
    return *grid;
}

using testing_support::reset_peak;
using testing_support::status_kib;

// Writes grid as type, the file opened as open_type (type when -1), or to
// /dev/null.
void write_case(benchmark::State& state, Voxels& grid, int type, const char* label, int open_type = -1,
                bool to_null = false)
{
    double peak_mib = 0;
    std::uintmax_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string base = (scratch() / ("out" + std::to_string(n++))).string();
        reset_peak();
        const long before = status_kib("VmRSS");
        state.ResumeTiming();
        {
            QuietConsole quiet;
            VoxelFile f(&grid, base);
            if (to_null) {
                f.filename = "/dev/null";
                f.out = std::make_unique<OutputFile>(f.filename, OutputFile::Create::in_place);
            } else if (!f.open_for_writing(open_type == -1 ? type : open_type)) {
                std::abort();
            }
            f.filetype = type;
            if (!f.write_file()) std::abort();
            state.PauseTiming();
            peak_mib = std::max(peak_mib, (status_kib("VmHWM") - before) / 1024.0);
            if (!to_null) {
                bytes = std::filesystem::file_size(f.filename);
                std::filesystem::remove(f.filename);
            }
            state.ResumeTiming();
        }
    }
    state.counters["peak_MiB_over_grid"] = peak_mib;
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetLabel(label);
}

void write_case(benchmark::State& state, Model m, int type, const char* label, int open_type = -1)
{
    write_case(state, model(m), type, label, open_type);
}

void BM_WriteHips(benchmark::State& state) { write_case(state, ball512, VoxelFile::FILETYPE_HIPS, "512^3"); }
void BM_WriteRaw(benchmark::State& state) { write_case(state, ball512, VoxelFile::FILETYPE_RAW, "512^3"); }
void BM_WriteSchematic(benchmark::State& state)
{
    write_case(state, ball512, VoxelFile::FILETYPE_SCHEMATIC, "512^3");
}
void BM_WriteSchematic1024(benchmark::State& state)
{
    write_case(state, ball1024, VoxelFile::FILETYPE_SCHEMATIC, "1024^3");
}
void BM_WriteMsh(benchmark::State& state) { write_case(state, sphere256, VoxelFile::FILETYPE_MSH, "sphere r100 in 256^3"); }

void BM_WriteMshFlat(benchmark::State& state)
{
    write_case(state, flat_diagonal(), VoxelFile::FILETYPE_MSH, "diagonal of 20000 x 20000 x 1");
}

void BM_WriteWrl(benchmark::State& state)
{
    // The scene type has no name of its own: its file is opened as raw.
    write_case(state, sphere256, VoxelFile::FILETYPE_WRL, "sphere r100 in 256^3", VoxelFile::FILETYPE_RAW);
}

void BM_WriteWrlNoisy(benchmark::State& state)
{
    write_case(state, noisy512(), VoxelFile::FILETYPE_WRL, "half of 512^3 set, to /dev/null", -1, true);
}

} // namespace

// The first pass over fresh memory and page cache pays for page faults that a
// steady state does not: warm up, then time a few passes.
#define KERDAL_WRITER_CASE(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1)->MinTime(3)
KERDAL_WRITER_CASE(BM_WriteHips);
KERDAL_WRITER_CASE(BM_WriteRaw);
KERDAL_WRITER_CASE(BM_WriteSchematic);
// A pass takes seconds: one to warm up (the first read of the clear voxels maps their pages), one timed.
BENCHMARK(BM_WriteSchematic1024)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1)->MinTime(1);
KERDAL_WRITER_CASE(BM_WriteMsh);
KERDAL_WRITER_CASE(BM_WriteMshFlat);
KERDAL_WRITER_CASE(BM_WriteWrl);
// 40 GB of text: one pass says enough.
BENCHMARK(BM_WriteWrlNoisy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
