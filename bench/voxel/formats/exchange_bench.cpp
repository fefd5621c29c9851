// Reading and writing NRRD and VTK, whose data parts hold the depth axis
// fastest and so are reordered on every read and write: cubes of side 512 (a
// power-of-two plane, where a walk down the depth would miss the cache at
// every step) and 500. Target: 500 M voxels/s or more either way, the two
// sides within 1.5x of each other.
//
// The VTK files read are ASCII as VTK writes them: one blank-separated value
// per voxel, nine to a line; "digits" holds 0 and 1, "labels" values of up to
// three digits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

namespace {

namespace fs = std::filesystem;

using bench_support::scratch;

std::uint8_t label(std::size_t i)
{
    const auto h = static_cast<std::uint32_t>(i * 2654435761u) >> 24;
    return h < 128 ? 0 : static_cast<std::uint8_t>(h);
}

Voxels& model(int side)
{
    static std::map<int, std::unique_ptr<Voxels>> grids;
    auto& g = grids[side];
    if (!g) {
        QuietConsole quiet;
        g = std::make_unique<Voxels>(side, side, side, 0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(g->size); ++i) g->voxels[i] = label(i);
    }
    return *g;
}

// Writes grid as type under a fresh name; returns the name.
std::string write_once(Voxels& grid, int type, const std::string& base)
{
    QuietConsole quiet;
    VoxelFile f(&grid, (scratch() / base).string());
    if (!f.open_for_writing(type) || !f.write_file()) std::abort();
    return f.filename;
}

std::string without_extension(const std::string& name) { return name.substr(0, name.rfind('.')); }

void read_once(const std::string& base, int type, Voxels& grid)
{
    QuietConsole quiet;
    VoxelFile f(&grid, base);
    if (!f.open_for_reading(type)) std::abort();
    const int ok = type == VoxelFile::FILETYPE_NRRD ? f.read_nrrd() : f.read_vtk();
    if (!ok) std::abort();
}

enum class Values { digits, labels };

// An ASCII VTK file of the side^3 model in file order, as VTK writes one.
std::string write_ascii_vtk(int side, Values values)
{
    const std::string name = (scratch() / ("ascii_" + std::to_string(side) + ".vtk")).string();
    std::ofstream o(name, std::ios::binary);
    const std::size_t n = static_cast<std::size_t>(side) * side * side;
    o << "# vtk DataFile Version 5.1\nvtk output\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS " << side << ' '
      << side << ' ' << side << "\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA " << n
      << "\nSCALARS voxel_data short\nLOOKUP_TABLE default\n";
    std::string text;
    text.reserve(1 << 20);
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t v = label(p);
        text += values == Values::digits ? (v != 0 ? "1" : "0") : std::to_string(v);
        text += p % 9 == 8 ? '\n' : ' ';
        if (text.size() > (1 << 20) - 16) {
            o << text;
            text.clear();
        }
    }
    o << text << '\n';
    return name;
}

// Writes the model of side state.range(0) as type, the file removed untimed.
void write_model(benchmark::State& state, int type)
{
    Voxels& grid = model(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::string name = write_once(grid, type, "w");
        state.PauseTiming();
        fs::remove(name);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * grid.size);
}

void BM_WriteNrrd(benchmark::State& state) { write_model(state, VoxelFile::FILETYPE_NRRD); }

void BM_ReadNrrd(benchmark::State& state)
{
    Voxels& source = model(static_cast<int>(state.range(0)));
    const std::string name = write_once(source, VoxelFile::FILETYPE_NRRD, "r");
    for (auto _ : state) {
        Voxels grid;
        read_once(without_extension(name), VoxelFile::FILETYPE_NRRD, grid);
        benchmark::DoNotOptimize(grid.voxels.data());
    }
    fs::remove(name);
    state.SetItemsProcessed(state.iterations() * source.size);
}

void BM_WriteVtk(benchmark::State& state) { write_model(state, VoxelFile::FILETYPE_VTK); }

void BM_ReadVtk(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const auto values = static_cast<Values>(state.range(1));
    const std::string name = write_ascii_vtk(side, values);
    std::int64_t voxels = 0;
    for (auto _ : state) {
        Voxels grid;
        read_once(without_extension(name), VoxelFile::FILETYPE_VTK, grid);
        voxels = grid.size;
        benchmark::DoNotOptimize(grid.voxels.data());
    }
    fs::remove(name);
    state.SetItemsProcessed(state.iterations() * voxels);
    state.SetLabel(values == Values::digits ? "digits" : "labels");
}

} // namespace

// The first pass over fresh memory and page cache pays for page faults that a
// steady state does not: warm up, then time a few passes.
void timed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2);
}

BENCHMARK(BM_WriteNrrd)->Arg(512)->Arg(500)->Apply(timed);
BENCHMARK(BM_ReadNrrd)->Arg(512)->Arg(500)->Apply(timed);
BENCHMARK(BM_WriteVtk)->Arg(512)->Arg(500)->Apply(timed);
BENCHMARK(BM_ReadVtk)
    ->Args({512, 0})
    ->Args({500, 0})
    ->Args({512, 1})
    ->Args({500, 1})
    ->Apply(timed);

BENCHMARK_MAIN();
