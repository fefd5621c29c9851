/*
 * Checks the kerdal reader and writer of VoxelFile, and the txt writer that shares its header, by
 * writing grids to scratch files and reading the bytes back from memory. The header is a sequence
 * of whitespace-separated keywords: the magic with its version, dim given as depth height width,
 * then translate, scale and slice_index, which may be left out, and finally data. After data, each
 * run is a value byte followed by a length byte of at most 255. A read is judged by its result,
 * the console lines it prints and how many announcements a bound object receives, and the tables
 * pin these for round trips, exact bytes and damaged input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// The writer puts this line after the magic; the reader takes its "#" as an unknown keyword and
// skips the rest of the line, hence "unrecognized keyword [#]" in the expected output.
const std::string comment_line = "# " + std::string(VoxelFile::default_comment);

// Holds what one read leaves behind: the result, the console lines, the version and slice index
// the reader stored, and whether it still holds the input stream.
struct ReadBack {
    int result = 0;
    std::vector<std::string> lines;
    int version = 0;
    int slice_index = 0;
    bool input_held = false;
};

ReadBack read_bytes(Voxels& g, const std::string& bytes)
{
    ReadBack r;
    VoxelFile f(&g, "memory");
    f.open_memory_for_reading(bytes);
    // Capture starts only after the VoxelFile is made and the memory opened, so the lines are
    // those printed by read_kerdal alone.
    CoutCapture out;
    r.result = f.read_kerdal();
    r.lines = out.lines();
    r.version = f.version;
    r.slice_index = f.slice_index;
    r.input_held = f.in != nullptr;
    return r;
}

// dim takes depth, height and width, so header("1 2 4") makes a 4 x 2 x 1 grid of 8 voxels.
std::string header(const std::string& dim) { return "#kerdal 2\n" + comment_line + "\ndim " + dim + "\ndata\n"; }

std::vector<std::uint8_t> values_of(const Voxels& g)
{
    // Copies exactly g.size values, so a grid of size 0 compares equal to {}.
    return {g.voxels.data(), g.voxels.data() + g.size};
}

} // namespace

TEST(KerdalFormat, RoundTripRestoresEverything)
{
    const struct {
        const char* name;
        int w, h, d;
        std::function<std::uint8_t(std::size_t)> value;
        // version is what the test asks for, while written_version is what the writer reports and
        // the header then holds; a slice of -1 is written and read back unchanged.
        int version, written_version, slice;
        Vector translate;
        double scale;
        // Left empty when the list of values seen is to be worked out from the grid below.
        std::string values_seen;
    } cases[] = {
        {"every byte value", 16, 4, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i); }, 2, 2, -1,
         {-0.5, 0.25, 1e-07}, 1.0, ""},
        {"version 0 is written as 1", 5, 3, 2, [](std::size_t i) { return i % 7 == 0 ? 1 : 0; }, 0, 1, 4,
         {1.0 / 3, 1234567.0, -0.0}, 0.001, "0 1 "},
        {"version 1 with long runs", 300, 2, 3, [](std::size_t i) { return i < 700 ? 9 : 0; }, 1, 1, 0,
         {0, 0, 0}, 2.5, "0 9 "},
        {"noise", 37, 11, 5, [](std::size_t i) { return static_cast<std::uint8_t>(i * 2654435761u >> 13); }, 2, 2,
         -1, {100000, 1e6, 0.1234564}, 1e-05, ""},
        {"larger than one read block", 96, 64, 48,
         [](std::size_t i) { return static_cast<std::uint8_t>(i % 3 ? i * 40503u >> 7 : 0); }, 2, 2, -1,
         {0, 0, 0}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, c.value);
        g.translate = c.translate;
        g.scale = c.scale;
        // The writer raises a requested version 0 to 1.
        const Written w = write_grid(g, dir / "model", VoxelFile::FILETYPE_KERDAL, c.version, c.slice);
        ASSERT_EQ(w.result, 1);
        EXPECT_EQ(w.version_after, c.written_version);

        Voxels back;
        CountingRef watcher(&back);
        const ReadBack r = read_bytes(back, w.bytes);
        ASSERT_EQ(r.result, 1);
        EXPECT_EQ(watcher.updates, 2);  // sized, then filled
        EXPECT_EQ(r.version, c.written_version);
        EXPECT_EQ(r.slice_index, c.slice);
        EXPECT_EQ(back.width, c.w);
        EXPECT_EQ(back.height, c.h);
        EXPECT_EQ(back.depth, c.d);
        EXPECT_EQ(values_of(back), values_of(g));
        // Placement and scale come back to the last bit.
        EXPECT_EQ(back.translate.x, c.translate.x);
        EXPECT_EQ(back.translate.y, c.translate.y);
        // == treats -0.0 and 0.0 as equal, so the sign of the zero in the second case is not
        // checked.
        EXPECT_EQ(back.translate.z, c.translate.z);
        EXPECT_EQ(back.translate.w, 1.0);
        EXPECT_EQ(back.scale, c.scale);

        // "read N voxels" counts only nonzero voxels, e.g. 700 of the 1800 in the long-runs case.
        std::size_t set = 0;
        for (auto v : values_of(g)) set += v != 0;
        std::string seen = c.values_seen;
        // Otherwise the values seen are the distinct values in ascending order, each followed by a
        // space: the first case has all 256, from "0 1 2 " up to "255 ".
        if (seen.empty()) {
            std::array<bool, 256> present{};
            for (auto x : values_of(g)) present[x] = true;
            for (int v = 0; v < 256; ++v)
                if (present[v]) seen += std::to_string(v) + " ";
        }
        // The grid is announced as (width, height, depth, 1) even though dim lists depth first.
        const std::vector<std::string> expected = {
            "reading kerdal version " + std::to_string(c.written_version),
            "  unrecognized keyword [#], skipping",
            "Voxels::init(" + std::to_string(c.w) + ", " + std::to_string(c.h) + ", " + std::to_string(c.d) +
                ", 1)",
            "  read " + std::to_string(set) + " voxels",
            "  voxel values seen: " + seen,
        };
        EXPECT_EQ(r.lines, expected);
    }
}

TEST(KerdalFormat, WritesTheHeaderAndRunsByteForByte)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 1, 1, [](std::size_t i) { return i == 0 ? 12 : 3; });
    g.translate = Vector(-0.5, 0.25, 1e-07);
    g.scale = 1e6;
    const Written w = write_grid(g, dir / "m", VoxelFile::FILETYPE_KERDAL, 2, 3);
    // The doubles print in a short form, 1e-07 and 1e+06, and the data part holds the runs (12, 1)
    // and (3, 1): four bytes for two voxels.
    EXPECT_EQ(w.bytes, "#kerdal 2\n" + comment_line +
                           "\ndim 1 1 2\ntranslate -0.5 0.25 1e-07\nscale 1e+06\nslice_index 3\ndata\n"
                           "\x0c\x01\x03\x01");
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + (dir / "m.kerdal").string() + ")",
                                                 "Wrote 2 set voxels out of 2, in 4 bytes"}));
}

TEST(KerdalFormat, RunsEndAtAValueChangeOrAt255)
{
    // Each case is a single row of w voxels. For example, 600 voxels of value 4 split into runs of
    // 255, 255 and 90 (0x5a), and five alternating voxels need five runs of length 1.
    const struct {
        const char* name;
        int w;
        std::function<std::uint8_t(std::size_t)> value;
        std::string runs;
        std::string wrote;
    } cases[] = {
        {"600 of one value", 600, [](std::size_t) { return 4; }, "\x04\xff\x04\xff\x04\x5a",
         "Wrote 600 set voxels out of 600, in 6 bytes"},
        {"alternating", 5, [](std::size_t i) { return i % 2 ? 1 : 0; },
         std::string("\x00\x01\x01\x01\x00\x01\x01\x01\x00\x01", 10), "Wrote 2 set voxels out of 5, in 10 bytes"},
        {"255 then 1", 256, [](std::size_t i) { return i < 255 ? 0 : 7; }, std::string("\x00\xff\x07\x01", 4),
         "Wrote 1 set voxels out of 256, in 4 bytes"},
        {"no voxels", 0, [](std::size_t) { return 0; }, "", "Wrote 0 set voxels out of 0, in 0 bytes"},
        // Stretches at and around multiples of 255, one inside the grid and
        // one at its end: a multiple takes whole runs and no empty one.
        {"255 and 255", 510, [](std::size_t i) { return i < 255 ? 4 : 0; }, bytes({4, 255, 0, 255}),
         "Wrote 255 set voxels out of 510, in 4 bytes"},
        {"256 and 256", 512, [](std::size_t i) { return i < 256 ? 4 : 0; }, bytes({4, 255, 4, 1, 0, 255, 0, 1}),
         "Wrote 256 set voxels out of 512, in 8 bytes"},
        {"510 and 510", 1020, [](std::size_t i) { return i < 510 ? 4 : 0; },
         bytes({4, 255, 4, 255, 0, 255, 0, 255}), "Wrote 510 set voxels out of 1020, in 8 bytes"},
        {"511 and 511", 1022, [](std::size_t i) { return i < 511 ? 4 : 0; },
         bytes({4, 255, 4, 255, 4, 1, 0, 255, 0, 255, 0, 1}), "Wrote 511 set voxels out of 1022, in 12 bytes"},
        {"765 and 765", 1530, [](std::size_t i) { return i < 765 ? 4 : 0; },
         bytes({4, 255, 4, 255, 4, 255, 0, 255, 0, 255, 0, 255}), "Wrote 765 set voxels out of 1530, in 12 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Voxels g;
        fill_grid(g, c.w, 1, 1, c.value);
        const Written w = write_grid(g, dir / "m", VoxelFile::FILETYPE_KERDAL, 2);
        ASSERT_EQ(w.result, 1);
        const std::string head = "data\n";
        // Only the bytes after the data keyword's line are compared here; the header is checked in
        // the tests above.
        const auto at = w.bytes.find(head);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(w.bytes.substr(at + head.size()), c.runs);
        // The byte count in the summary is the size of the data part, two bytes per run.
        EXPECT_EQ(w.lines.back(), c.wrote);
    }
}

TEST(KerdalFormat, ReadsOddAndDamagedFiles)
{
    // Value 1 with length 8, a single run covering the eight voxels of dim 2 2 2.
    const std::string runs8 = std::string("\x01\x08", 2);
    // Two announcements mean the grid was sized and then filled, one means init ran but the data
    // or the dimensions failed, and none means the header failed first.
    const struct {
        const char* name;
        // Keywords may share one line; an upper-case DIM is not dim, and when dim appears twice
        // the later one sets the grid.
        std::string bytes;
        // On 8 voxels, (1,5) fills voxels 0 to 4, but (2,5) would reach voxel 10, so that whole
        // run is refused and the error names voxel 5; a value byte with no length after it ends
        // the data.
        int result;
        // With "data\r\n" only the \r is passed over, so the \n becomes value 10 with length 1,
        // and the lone 0x08 has no length: 1 of 8 voxels.
        std::vector<std::string> lines;
        std::vector<std::uint8_t> voxels;  // grid afterwards
        int updates;                       // announcements to a bound object
    } cases[] = {
        {"header on one line", "#kerdal 2 dim 2 2 2 translate 0 0 0 scale 1 data\n" + runs8, 1,
         {"reading kerdal version 2", "Voxels::init(2, 2, 2, 1)", "  read 8 voxels", "  voxel values seen: 1 "},
         std::vector<std::uint8_t>(8, 1), 2},
        {"empty file", "", 0, {"Error: first line reads [] instead of [#kerdal]"}, {}, 0},
        {"wrong magic", "#kerdel 1\n", 0, {"Error: first line reads [#kerdel] instead of [#kerdal]"}, {}, 0},
        {"upper-case keyword", "#kerdal 1\nDIM 2 2 2\ndata\n", 0,
         {"reading kerdal version 1", "  unrecognized keyword [DIM], skipping", "  missing dimension in header"},
         {}, 0},
        {"second dim wins", "#kerdal 1\ndim 5 5 5\ndim 1 1 2\ndata\n" + std::string("\x00\x01\x03\x01", 4), 1,
         {"reading kerdal version 1", "Voxels::init(2, 1, 1, 1)", "  read 1 voxels", "  voxel values seen: 0 3 "},
         {0, 3}, 2},
        {"no data keyword", "#kerdal 1\ndim 2 2 2\n", 0, {"reading kerdal version 1", "  error reading header"}, {},
         0},
        {"bad number", "#kerdal 1\ndim 2 x 2\ndata\n", 0, {"reading kerdal version 1", "  error reading header"},
         {}, 0},
        {"no version", "#kerdal x\n", 0, {"reading kerdal version 0", "  error reading header"}, {}, 0},
        {"skipped line ends the file", "#kerdal 1\n# comment", 0,
         {"reading kerdal version 1", "  unrecognized keyword [#], skipping", "  error reading header"}, {}, 0},
        {"run passes the end", header("1 2 4") + std::string("\x01\x05\x02\x05", 4), 0,
         {"reading kerdal version 2", "  unrecognized keyword [#], skipping", "Voxels::init(4, 2, 1, 1)",
          "  error: run passes the end of the grid at voxel 5"},
         {1, 1, 1, 1, 1, 0, 0, 0}, 1},
        {"data part short", header("1 2 4") + std::string("\x01\x03", 2), 0,
         {"reading kerdal version 2", "  unrecognized keyword [#], skipping", "Voxels::init(4, 2, 1, 1)",
          "  error: data ends after 3 of 8 voxels"},
         {1, 1, 1, 0, 0, 0, 0, 0}, 1},
        {"empty data part", header("1 2 4"), 0,
         {"reading kerdal version 2", "  unrecognized keyword [#], skipping", "Voxels::init(4, 2, 1, 1)",
          "  error: data ends after 0 of 8 voxels"},
         std::vector<std::uint8_t>(8, 0), 1},
        {"value without length", header("1 2 4") + std::string("\x01\x07\x02", 3), 0,
         {"reading kerdal version 2", "  unrecognized keyword [#], skipping", "Voxels::init(4, 2, 1, 1)",
          "  error: data ends after 7 of 8 voxels"},
         {1, 1, 1, 1, 1, 1, 1, 0}, 1},
        {"CR LF after data", "#kerdal 2\ndim 1 1 8\ndata\r\n" + runs8, 0,
         {"reading kerdal version 2", "Voxels::init(8, 1, 1, 1)", "  error: data ends after 1 of 8 voxels"},
         {10, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"run length 0 and bytes after the end", header("1 1 3") + std::string("\x05\x00\x02\x03\x09\x09", 6), 1,
         {"reading kerdal version 2", "  unrecognized keyword [#], skipping", "Voxels::init(3, 1, 1, 1)",
          "  read 3 voxels", "  voxel values seen: 2 5 "},
         {2, 2, 2}, 2},
        {"no voxels, no data", header("0 0 0"), 1,
         {"reading kerdal version 2", "  unrecognized keyword [#], skipping", "Voxels::init(0, 0, 0, 1)",
          "  read 0 voxels", "  voxel values seen: "},
         {}, 2},
        {"negative extents", header("2 -2 -2"), 0,
         {"reading kerdal version 2", "  unrecognized keyword [#], skipping", "Voxels::init(-2, -2, 2, 1)",
          "  Error: invalid grid dimensions [-2 x -2 x 2]"},
         {}, 1},
    };
    // A run of length 0 writes nothing, yet its value 5 is still listed among the values seen, and
    // the bytes after the last voxel leave the result at 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        CountingRef watcher(&g);
        // The watcher is bound before the read, so it counts every announcement the read makes.
        const ReadBack r = read_bytes(g, c.bytes);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(values_of(g), c.voxels);
        // For dim 2 -2 -2, init is called with (-2, -2, 2), and the grid ends up with no values.
        EXPECT_EQ(watcher.updates, c.updates);
    }
}

TEST(KerdalFormat, WrongMagicReleasesTheInputAndKeepsTheGrid)
{
    Voxels g;
    fill_grid(g, 2, 1, 1, [](std::size_t) { return 6; });
    // "#vt" is another format's magic: the read fails at the first word, drops the input stream
    // and leaves the grid's earlier values in place.
    const ReadBack r = read_bytes(g, "#vt\n1 1 2\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(r.input_held);
    EXPECT_EQ(values_of(g), (std::vector<std::uint8_t>{6, 6}));
}

TEST(KerdalFormat, HeaderWithoutScaleGivesScaleOne)
{
    Voxels g;
    g.scale = 3;
    // Without a scale keyword the read sets scale to 1 and does not keep the earlier 3.
    const ReadBack r = read_bytes(g, "#kerdal 1 dim 1 1 1 data\n" + std::string("\x00\x01", 2));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(g.scale, 1.0);
}

TEST(TxtFormat, OneLineOfDigitsPerRow)
{
    // Txt writes the kerdal header with translate and scale included, then each voxel in decimal
    // with no separator and a newline after every row of width voxels.
    const struct {
        const char* name;
        int w, h, d;
        std::function<std::uint8_t(std::size_t)> value;
        std::string data;
        std::string wrote;
    } cases[] = {
        {"12 and 3", 2, 1, 1, [](std::size_t i) { return i == 0 ? 12 : 3; }, "123\n",
         "Wrote 2 set voxels out of 2, in 2 bytes"},
        {"rows and slices", 3, 2, 2,
         [](std::size_t i) { return static_cast<std::uint8_t>(i == 11 ? 255 : i % 3 == 0 ? 0 : i * 9); },
         "0918\n03645\n06372\n090255\n", "Wrote 8 set voxels out of 12, in 12 bytes"},
        {"no voxels", 0, 0, 0, [](std::size_t) { return 0; }, "", "Wrote 0 set voxels out of 0, in 0 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, c.value);
        const Written w = write_grid(g, dir / "m", VoxelFile::FILETYPE_TXT, 2);
        EXPECT_EQ(w.result, 1);
        // dim again lists depth, height and width.
        const std::string dim = std::to_string(c.d) + " " + std::to_string(c.h) + " " + std::to_string(c.w);
        EXPECT_EQ(w.bytes, "#kerdal 2\n" + comment_line + "\ndim " + dim + "\ntranslate 0 0 0\nscale 1\ndata\n" +
                               c.data);
        // The byte count in the summary equals the number of voxels, not the text length: the
        // rows-and-slices case reports 12 for 24 characters.
        EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + (dir / "m.txt").string() + ")",
                                                     "VoxelFile::write_txt", c.wrote}));
    }
}

TEST(TxtFormat, LongRowsCrossTheBuffer)
{
    ScratchDir dir;
    Voxels g;
    // 600,000 voxels in three rows of 200,000, cycling through 0 to 250.
    fill_grid(g, 200000, 3, 1, [](std::size_t i) { return static_cast<std::uint8_t>(i % 251); });
    const Written w = write_grid(g, dir / "m", VoxelFile::FILETYPE_TXT, 2);
    ASSERT_EQ(w.result, 1);
    std::string expected;
    // Each value's digits, with a newline after every 200,000th voxel.
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.size); ++i) {
        expected += std::to_string(i % 251);
        if ((i + 1) % 200000 == 0) expected += '\n';
    }
    // Skips the five bytes of "data\n" to reach the first row.
    EXPECT_EQ(w.bytes.substr(w.bytes.find("data\n") + 5), expected);
}

TEST(KerdalFormat, FailedWritesAreReported)
{
    // /dev/full opens normally but fails every write, so the error can only show up while writing.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const struct {
        int type;
        std::vector<std::string> lines;
    } cases[] = {
        {VoxelFile::FILETYPE_KERDAL, {"VoxelFile::write_file(/dev/full)", "Error writing [/dev/full]"}},
        {VoxelFile::FILETYPE_TXT,
         {"VoxelFile::write_file(/dev/full)", "VoxelFile::write_txt", "Error writing [/dev/full]"}},
    };
    for (const auto& c : cases) {
        Voxels g;
        // 262,144 voxels, cycling through every byte value in turn.
        fill_grid(g, 64, 64, 64, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
        VoxelFile f(&g, "full");
        f.filetype = c.type;
        f.filename = "/dev/full";
        // The output is opened here on the device itself and handed to the VoxelFile before
        // write_file runs.
        f.out = std::make_unique<OutputFile>(f.filename, OutputFile::Create::in_place);
        ASSERT_TRUE(f.out->is_open());
        CoutCapture out;
        EXPECT_EQ(f.write_file(), 0);
        // Kerdal prints no banner of its own before the error, while txt prints
        // VoxelFile::write_txt first.
        EXPECT_EQ(out.lines(), c.lines);
    }
}
