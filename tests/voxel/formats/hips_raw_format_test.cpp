/*
 * Checks the HIPS and raw writers of VoxelFile by writing grids to scratch files and taking the
 * bytes apart again. parse_hips splits a written file into twelve header lines and the pixel
 * bytes, and judges it complete from the frame, row and column counts in that header. The fixture
 * pins the time zone to UTC so the date line can be compared exactly. In HIPS output a set voxel
 * becomes 255 and a zero stays 0, while a raw byte is the voxel value negated modulo 256.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// A HIPS file as a reader takes it apart: twelve header lines, then frames
// of rows x columns pixels.
struct Hips {
    // Each line is kept without its newline; fewer than twelve here means the bytes ran out first.
    std::vector<std::string> header;
    std::string pixels;
    bool complete = false;
};

Hips parse_hips(const std::string& bytes)
{
    Hips h;
    std::size_t at = 0;
    while (h.header.size() < 12) {
        const auto end = bytes.find('\n', at);
        // A file with fewer than twelve newlines returns early, with complete false and no pixels.
        if (end == std::string::npos) return h;
        h.header.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    h.pixels = bytes.substr(at);
    const auto frames = std::stoull(h.header[2]), rows = std::stoull(h.header[4]), columns = std::stoull(h.header[5]);
    // Needs the closing "." line and exactly frames x rows x columns pixel bytes, e.g. 4 x 3 x 2 =
    // 24 for a 2 x 3 x 4 grid.
    h.complete = h.header[11] == "." && h.pixels.size() == frames * rows * columns;
    return h;
}

// Zero at every fourth index, 7 just after it, otherwise i*11 cut to a byte, which is never zero
// because those i are not multiples of 256: i=2 gives 22, i=23 gives 253.
std::uint8_t pattern(std::size_t i) { return static_cast<std::uint8_t>(i % 4 == 0 ? 0 : i % 4 == 1 ? 7 : i * 11); }

// Local time is UTC while a test runs, so a known epoch gives a known stamp.
class HipsRawFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept so TearDown can restore the process's TZ, or remove it if there was none.
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
        setenv("TZ", "UTC0", 1);
        // The C library only takes up a changed TZ after tzset.
        tzset();
    }
    void TearDown() override
    {
        // Clears the epoch a test set, so it does not carry into the next test.
        platform::set_epoch_seconds_for_testing({});
        if (saved_tz_)
            setenv("TZ", saved_tz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_tz_;
};

TEST_F(HipsRawFormat, HipsHeaderAndOneFramePerSlice)
{
    // 2026-12-14 09:05:03 UTC.
    platform::set_epoch_seconds_for_testing([] { return std::int64_t{1797239103}; });
    ScratchDir dir;
    // Occupies out.hips, so the writer has to choose another name.
    write_file(dir / "out.hips", "taken");
    Voxels g;
    fill_grid(g, 2, 3, 4, pattern);
    const Written w = write_grid(g, dir / "out", VoxelFile::FILETYPE_HIPS);
    EXPECT_EQ(w.result, 1);
    // The name taken moves the output to a numbered one, which the header names.
    EXPECT_EQ(w.path, (dir / "out_1.hips").string());
    EXPECT_EQ(w.lines, (std::vector<std::string>{"  [" + (dir / "out.hips").string() + "] already exists",
                                                 "VoxelFile::write_file(" + w.path + ")", "VoxelFile::write_hips"}));
    const Hips h = parse_hips(w.bytes);
    ASSERT_TRUE(h.complete);
    // Frames 4, rows 3 and columns 2 are the grid's depth, height and width; the date line is
    // YYMMDD_HHMMSS of the pinned epoch.
    EXPECT_EQ(h.header, (std::vector<std::string>{"Name: " + w.path, "Sequence: 0", "4", "Date/time: 261214_090503",
                                                  "3", "2", "8", "0", "0", "Sequence history: ", "Comment: ", "."}));
    ASSERT_EQ(h.pixels.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(h.pixels[i]), pattern(i) != 0 ? 255 : 0) << "voxel " << i;
    EXPECT_EQ(read_file(dir / "out.hips"), "taken");
}

TEST_F(HipsRawFormat, RawBytesAreTheValuesNegated)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 3, 4, pattern);
    const Written w = write_grid(g, dir / "out", VoxelFile::FILETYPE_RAW);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + w.path + ")", "VoxelFile::write_raw_vox"}));
    ASSERT_EQ(w.bytes.size(), 24u);
    EXPECT_EQ(static_cast<std::uint8_t>(w.bytes[0]), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(w.bytes[1]), 249);  // 7
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(w.bytes[i]), static_cast<std::uint8_t>(256 - pattern(i))) << i;

    Voxels ones;
    fill_grid(ones, 3, 1, 1, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    // Values 0, 1, 2 give 0, 255, 254.
    EXPECT_EQ(write_grid(ones, dir / "ones", VoxelFile::FILETYPE_RAW).bytes, bytes({0, 255, 254}));
}

// One byte per voxel whatever the stretch: the values 4 then 0.
TEST_F(HipsRawFormat, StretchesAroundTheRunLimit)
{
    for_each_stretch_row([](Voxels& g, std::size_t n) {
        ScratchDir dir;
        const Hips h = parse_hips(write_grid(g, dir / "s", VoxelFile::FILETYPE_HIPS).bytes);
        ASSERT_TRUE(h.complete);
        // HIPS turns the value 4 into 255; raw turns it into 256 - 4 = 252, which is 0xfc.
        EXPECT_EQ(h.pixels, std::string(n, '\xff') + std::string(n, '\0'));
        EXPECT_EQ(write_grid(g, dir / "s", VoxelFile::FILETYPE_RAW).bytes,
                  std::string(n, '\xfc') + std::string(n, '\0'));
    });
}

TEST_F(HipsRawFormat, LargeGridsCrossTheBuffer)
{
    ScratchDir dir;
    Voxels g;
    // 1031 x 37 x 29 = 1,106,263 voxels of hashed values.
    fill_grid(g, 1031, 37, 29, [](std::size_t i) { return static_cast<std::uint8_t>(i * 2654435761u >> 11); });
    const Written hips = write_grid(g, dir / "big", VoxelFile::FILETYPE_HIPS);
    const Written raw = write_grid(g, dir / "big", VoxelFile::FILETYPE_RAW);
    const Hips h = parse_hips(hips.bytes);
    ASSERT_TRUE(h.complete);
    ASSERT_EQ(raw.bytes.size(), static_cast<std::size_t>(g.size));
    for (std::size_t i = 0; i < raw.bytes.size(); ++i) {
        const std::uint8_t v = g.voxels[i];
        ASSERT_EQ(static_cast<std::uint8_t>(h.pixels[i]), v != 0 ? 255 : 0) << i;
        // -v promotes the byte to int; the cast back gives the same byte as 256 - v.
        ASSERT_EQ(static_cast<std::uint8_t>(raw.bytes[i]), static_cast<std::uint8_t>(-v)) << i;
    }
}

TEST_F(HipsRawFormat, DepthZeroGivesHeaderOnlyAndEmptyRaw)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 5, 6, 0, pattern);
    const Hips h = parse_hips(write_grid(g, dir / "flat", VoxelFile::FILETYPE_HIPS).bytes);
    // Zero frames mean zero pixel bytes, so the header on its own counts as complete.
    EXPECT_TRUE(h.complete);
    EXPECT_EQ(h.header[2], "0");
    EXPECT_EQ(h.header[4], "6");
    EXPECT_EQ(h.header[5], "5");
    EXPECT_EQ(h.pixels, "");
    const Written raw = write_grid(g, dir / "flat", VoxelFile::FILETYPE_RAW);
    EXPECT_EQ(raw.result, 1);
    EXPECT_EQ(raw.bytes, "");
}

TEST_F(HipsRawFormat, FailedWritesAreReported)
{
    Voxels g;
    fill_grid(g, 4, 4, 4, pattern);
    for (const auto& [type, banner] : {std::pair{VoxelFile::FILETYPE_HIPS, "VoxelFile::write_hips"},
                                       std::pair{VoxelFile::FILETYPE_RAW, "VoxelFile::write_raw_vox"}}) {
        // Writes to /dev/full, where every write fails for lack of space.
        const Written w = write_to_full_device(g, type);
        EXPECT_EQ(w.result, 0) << banner;
        EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(/dev/full)", banner,
                                                     "Error writing [/dev/full]"}));
    }
}

} // namespace
