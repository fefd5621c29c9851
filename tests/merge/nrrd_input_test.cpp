// The merge program over inputs named *.nrrd: each is read from its base name
// plus ".kerdal", parsed by the NRRD reader that the extension chooses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;
using testing_support::run_program;
using testing_support::ScratchDir;

namespace {

// Writes a side^3 grid with the given values as NRRD under the name base + ".kerdal".
void write_nrrd_input(const ScratchDir& dir, const std::string& base, int side, const std::vector<std::uint8_t>& values)
{
    CoutCapture quiet;
    Voxels g;
    g.init(side, side, side, 0);
    std::copy(values.begin(), values.end(), g.voxels.data());
    VoxelFile f(&g, (dir / base).string());
    ASSERT_EQ(f.open_for_writing(VoxelFile::FILETYPE_NRRD), 1);
    ASSERT_EQ(f.write_file(), 1);
    std::filesystem::rename(dir / (base + ".nrrd"), dir / (base + ".kerdal"));
}

std::vector<std::uint8_t> read_kerdal(const std::filesystem::path& base)
{
    CoutCapture quiet;
    Voxels g;
    VoxelFile f(&g, base.string());
    if (!f.open_for_reading(VoxelFile::FILETYPE_KERDAL) || !f.read_file(base.string() + ".kerdal")) return {};
    return {g.voxels.data(), g.voxels.data() + g.size};
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(NrrdInput, MergesTwoNrrdInputs)
{
    ScratchDir dir;
    std::vector<std::uint8_t> a(27), b(27);
    for (std::size_t i = 0; i < 27; ++i) {
        a[i] = i % 3 == 0 ? static_cast<std::uint8_t>(10 + i) : 0;
        b[i] = i % 2 == 0 ? static_cast<std::uint8_t>(100 + i) : 0;
    }
    write_nrrd_input(dir, "a", 3, a);
    write_nrrd_input(dir, "b", 3, b);

    const auto run = run_program(KERDAL_MERGE_EXE, {"a.nrrd", "b.nrrd"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    // The lines of reading both inputs, up to the merge.
    const auto lines = run.lines();
    const auto first = std::find(lines.begin(), lines.end(), "  filename: [a], extension: [nrrd]");
    const auto last = std::find(first, lines.end(), "Voxels::merge");
    ASSERT_NE(last, lines.end()) << run.output;
    std::vector<std::string> reading;
    for (const char* name : {"a", "b"}) {
        const std::string number = name[0] == 'a' ? "1" : "2";
        const std::vector<std::string> input{
            std::string("  filename: [") + name + "], extension: [nrrd]",
            "  type: uchar",
            "  dimension: 3",
            "- ignoring parameter [space]",
            "  sizes: 3 3 3",
            "- ignoring parameter [kinds]",
            "- ignoring parameter [space directions]",
            "  encoding: raw",
            "- ignoring parameter [space origin]",
            "- ignoring parameter [space units]",
            "Voxels::init(3, 3, 3, 0)",
            "  about to read 27 bytes",
            "file " + number + " version: 0",
            "       dimensions (w x h x d): 3 x 3 x 3",
            "",
        };
        reading.insert(reading.end(), input.begin(), input.end());
    }
    EXPECT_EQ(std::vector<std::string>(first, last), reading);

    std::vector<std::uint8_t> merged(27);
    for (std::size_t i = 0; i < 27; ++i) merged[i] = a[i] && b[i] ? 1 : a[i] ? a[i] : b[i];
    EXPECT_EQ(read_kerdal(dir / "merged"), merged);
}

TEST(NrrdInput, RefusedNrrdInputEndsInTheDimensionError)
{
    ScratchDir dir;
    write_nrrd_input(dir, "b", 2, std::vector<std::uint8_t>(8, 1));
    // Unequal sizes: the reader refuses, the first grid stays 0 x 0 x 0.
    testing_support::write_file(dir / "a.kerdal", "NRRD0004\ntype: uchar\nsizes: 2 2 3\nencoding: raw\n\n" +
                                                      std::string(12, '\x01'));
    const auto run = run_program(KERDAL_MERGE_EXE, {"a.nrrd", "b.nrrd"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.output;
    const auto lines = run.lines();
    for (const char* expected : {"  sizes: 2 2 3", "Error: only support for voxel models with width = height = depth",
                                 "       dimensions (w x h x d): 0 x 0 x 0", "       dimensions (w x h x d): 2 x 2 x 2",
                                 ">>>> Error: input files must have the same dimensions."})
        EXPECT_TRUE(has_line(lines, expected)) << expected << "\n" << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "merged.kerdal"));
}

TEST(NrrdInput, ShortInputsClaimingALargeGridCostOnlyWhatTheyHold)
{
    // Two headers claiming 512^3 with 512 bytes each, one from a file, one
    // from a pipe: each byte lands in a slice of its own. The run fails as
    // ever, with each grid holding the pages the bytes reached, not a huge
    // page for each (128 MiB a grid).
    ScratchDir dir;
    const std::string input =
        "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 512 512 512\nencoding: raw\n\n" + std::string(512, '\x03');
    testing_support::write_file(dir / "a.kerdal", input);
    const auto fifo = dir / "b.kerdal";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Fits the pipe's buffer: the writer never waits for the reader.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(fd);
    });
    const auto run = run_program(KERDAL_MERGE_EXE, {"a.nrrd", "b.nrrd"}, dir.path());
    // Frees a writer still waiting for a reader that never came.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);

    EXPECT_EQ(run.status, 1) << run.output;
    const auto lines = run.lines();
    const auto first = std::find(lines.begin(), lines.end(), "  filename: [a], extension: [nrrd]");
    ASSERT_NE(first, lines.end()) << run.output;
    std::vector<std::string> expected;
    for (const char* name : {"a", "b"}) {
        const std::string number = name[0] == 'a' ? "1" : "2";
        const std::vector<std::string> reading{
            std::string("  filename: [") + name + "], extension: [nrrd]",
            "  type: uchar",
            "  dimension: 3",
            "  sizes: 512 512 512",
            "  encoding: raw",
            "Voxels::init(512, 512, 512, 0)",
            "  about to read 134217728 bytes",
            std::string("Error reading [") + name + "]",
            "file " + number + " version: 0",
            "       dimensions (w x h x d): 512 x 512 x 512",
            "",
        };
        expected.insert(expected.end(), reading.begin(), reading.end());
    }
    for (const char* line : {"", ">>>> Error: could not read input file [a.nrrd]", "",
                             ">>>> Error: could not read input file [b.nrrd]"})
        expected.emplace_back(line);
    ASSERT_GE(lines.end() - first, static_cast<std::ptrdiff_t>(expected.size() + 1)) << run.output;
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "merged.kerdal"));

    // The largest child this process waited for: the other tests here merge tiny models.
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 64 * 1024) << "KiB at the peak";
}
