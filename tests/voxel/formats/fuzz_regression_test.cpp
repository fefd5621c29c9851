// Inputs the fuzz targets start from or found, replayed in the ordinary suite:
// every seed of fuzz/corpus/<reader>/ is refused exactly when its name says
// so ("refuse_..."), and a grid that reads survives its writer and a second read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "tests/support/test_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"
#include "voxel/formats/voxel_io.h"

using testing_support::CoutCapture;
using testing_support::read_file;
using testing_support::ScratchDir;

namespace {

namespace fs = std::filesystem;

using Member = int (VoxelFile::*)();

struct Reader {
    const char* corpus;  // folder under fuzz/corpus
    Member read;
    Member write;  // null: no writer whose output the reader takes
    int filetype;
};

constexpr Reader readers[] = {
    {"kerdal", &VoxelFile::read_kerdal, &VoxelFile::write_kerdal, VoxelFile::FILETYPE_KERDAL},
    {"vt", &VoxelFile::read_vt, &VoxelFile::write_vt, VoxelFile::FILETYPE_VT},
    {"voxel", &VoxelFile::read_voxel, nullptr, -1},
    {"mira", &VoxelFile::read_mira, &VoxelFile::write_mira, VoxelFile::FILETYPE_MIRA},
    {"nrrd", &VoxelFile::read_nrrd, &VoxelFile::write_nrrd, VoxelFile::FILETYPE_NRRD},
    {"vtk", &VoxelFile::read_vtk, nullptr, VoxelFile::FILETYPE_VTK},
};

// The parameter's name: gtest would print the object's bytes (pointers that
// change from build to build) into the listed test names.
void PrintTo(const Reader& r, std::ostream* os) { *os << r.corpus; }

const fs::path corpus_root = fs::path(KERDAL_SOURCE_DIR) / "fuzz" / "corpus";

std::vector<fs::path> seeds(const char* corpus)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus_root / corpus)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

int read_bytes(Voxels& grid, Member read, std::string bytes)
{
    VoxelFile file(&grid, "seed");
    file.open_memory_for_reading(std::move(bytes));
    return (file.*read)();
}

std::string voxels_of(const Voxels& g)
{
    return std::string(reinterpret_cast<const char*>(g.voxels.data()), static_cast<std::size_t>(g.size));
}

// The seeds replay under the fuzz build's grid bound (the fuzz preset's
// KERDAL_MAX_GRID_BYTES), so a header asking for a huge grid is refused here too.
class CorpusReplay : public testing::TestWithParam<Reader> {
protected:
    static constexpr std::uint64_t fuzz_grid_bound = 268435456;
    void SetUp() override { saved_bound_ = platform::set_max_grid_bytes(fuzz_grid_bound); }
    void TearDown() override { platform::set_max_grid_bytes(saved_bound_); }

private:
    std::uint64_t saved_bound_ = 0;
};

TEST_P(CorpusReplay, SeedsReadAsNamedAndSurviveTheirWriter)
{
    const Reader& r = GetParam();
    const auto files = seeds(r.corpus);
    ASSERT_FALSE(files.empty());
    ScratchDir dir;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const bool refused = name.starts_with("refuse_");
        CoutCapture quiet;
        Voxels first;
        const int result = read_bytes(first, r.read, read_file(path));
        EXPECT_EQ(result, refused ? 0 : 1);
        EXPECT_EQ(first.size, std::int64_t{first.width} * first.height * first.depth);
        if (result != 1 || !r.write) continue;

        const std::string out = (dir / name).string();
        {
            VoxelFile file(&first, "seed");
            file.filetype = r.filetype;
            file.filename = out;
            file.out = std::make_unique<OutputFile>(out, OutputFile::Create::in_place);
            ASSERT_EQ((file.*r.write)(), 1);
        }
        Voxels second;
        ASSERT_EQ(read_bytes(second, r.read, read_file(out)), 1);
        EXPECT_EQ(second.width, first.width);
        EXPECT_EQ(second.height, first.height);
        EXPECT_EQ(second.depth, first.depth);
        EXPECT_EQ(voxels_of(second), voxels_of(first));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, CorpusReplay, testing::ValuesIn(readers),
                         [](const testing::TestParamInfo<Reader>& info) { return std::string(info.param.corpus); });

} // namespace
