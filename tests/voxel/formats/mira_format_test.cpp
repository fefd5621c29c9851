/*
 * Writes grids in the mira format and reads them back, checking the exact bytes and the lines
 * printed to the console. Judging by these tests, a file is a 256-byte header (the magic, a
 * version, 16-bit big-endian depth, width and height, then little-endian 32-bit table and voxel
 * offsets), then three tables of big-endian doubles, then one byte per voxel negated modulo 256.
 * write_mira and read_mira route through write_grid and VoxelFile's in-memory input, and capture
 * the console, so each test can compare the result, the printed lines and the grid. mira_file
 * builds headers by hand so the reader can be fed odd or broken input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// Writes g to dir/base with the mira type; the Written result carries the return value, the
// captured lines, the file's path and its bytes.
Written write_mira(Voxels& g, const ScratchDir& dir, const std::string& base = "out")
{
    return write_grid(g, dir / base, VoxelFile::FILETYPE_MIRA);
}

// What one read reports: the reader's return value, its console lines, and whether the VoxelFile
// still held an input stream after reading.
struct Read {
    int result = 0;
    std::vector<std::string> lines;
    bool input_held = false;
};

// Reads bytes through VoxelFile's in-memory input under the "mira" extension, with output captured
// only while read_with_extension runs; init_flag is passed through and shows up as the fourth
// argument of the printed Voxels::init line.
Read read_mira(Voxels& g, std::string bytes, int init_flag = 1)
{
    Read r;
    VoxelFile f(&g, "in");
    f.init_flag = init_flag;
    f.open_memory_for_reading(std::move(bytes));
    CoutCapture out;
    r.result = f.read_with_extension("in", "mira");
    r.lines = out.lines();
    // Sampled after the read: every test here expects false, on success and on failure alike.
    r.input_held = f.in != nullptr;
    return r;
}

// First byte high. For example, the depth field of a 4-deep grid holds the bytes 0x00 0x04, which
// gives 4.
unsigned u16_be(const std::string& b, std::size_t at)
{
    return static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]);
}

// Builds the value from byte at+3 down to byte at, so byte at ends up lowest. For example, the
// bytes 0x48 0x01 0x00 0x00 give 0x148, which is the 328 expected for the voxel offset.
std::uint32_t u32_le(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Eight big-endian bytes as a double.
double double_be(const std::string& b, std::size_t at)
{
    // Gathers the bits first byte high, then copies them into a double with memcpy; a pointer cast
    // would break the aliasing rules.
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(b[at + i]);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A mira file made by hand: header fields as given, tables of table_bytes
// zero bytes, then data as stored.
std::string mira_file(int d, int w, int h, std::uint32_t tables_at, std::uint32_t voxels_at,
                      std::size_t table_bytes, const std::string& data, const char* magic = "VOXEL")
{
    // Zero fill leaves the version bytes 6 and 7, bytes 14 and 15, and everything from byte 24 on
    // as zero. Only five magic bytes are copied, so magic must be at least that long.
    std::string b(256, '\0');
    std::memcpy(b.data(), magic, 5);
    b[5] = 26;
    const auto put16 = [&](std::size_t at, int v) {
        b[at] = static_cast<char>(v >> 8);
        b[at + 1] = static_cast<char>(v);
    };
    // Offsets go in little-endian, while put16 stores the dimensions high byte first.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put16(8, d);
    put16(10, w);
    put16(12, h);
    put32(16, tables_at);
    put32(20, voxels_at);
    // table_bytes is independent of the header's offsets, so the offsets can be made to disagree
    // with what actually follows.
    return b + std::string(table_bytes, '\0') + data;
}

} // namespace

TEST(MiraFormat, LayoutOfATwoByThreeByFourGrid)
{
    ScratchDir dir;
    Voxels g;
    // Values 0, 1, 2, ... 23 with 255 in place of 23.
    fill_grid(g, 2, 3, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i == 23 ? 255 : i); });
    const Written w = write_mira(g, dir);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + (dir / "out.mira").string() + ")"}));
    const std::string& b = w.bytes;
    // 256 header bytes, plus 72 table bytes (4 + 2 + 3 = 9 doubles of 8 bytes), plus 24 voxels.
    ASSERT_EQ(b.size(), 352u);
    EXPECT_EQ(b.substr(0, 6), std::string("VOXEL\x1a"));
    EXPECT_EQ(u16_be(b, 6), 0u);
    // Depth comes first in the header, ahead of width and height, even though fill_grid takes
    // width first.
    EXPECT_EQ(u16_be(b, 8), 4u);   // depth
    EXPECT_EQ(u16_be(b, 10), 2u);  // width
    EXPECT_EQ(u16_be(b, 12), 3u);  // height
    EXPECT_EQ(u16_be(b, 14), 0u);
    // The tables start right after the header, and the voxels start after the 9 doubles: 256 + 72
    // = 328.
    EXPECT_EQ(u32_le(b, 16), 256u);
    EXPECT_EQ(u32_le(b, 20), 328u);
    EXPECT_EQ(b.substr(24, 232), std::string(232, '\0'));
    // Tables: depth, width, height, entries i * 0.01.
    const int entries[] = {0, 1, 2, 3, 0, 1, 0, 1, 2};
    for (std::size_t t = 0; t < std::size(entries); ++t)
        EXPECT_EQ(double_be(b, 256 + 8 * t), static_cast<double>(entries[t]) * 0.01) << t;
    // Pins the exact bytes of the depth table's second entry at 264, not only the double's value.
    EXPECT_EQ(b.substr(264, 8), std::string("\x3f\x84\x7a\xe1\x47\xae\x14\x7b"));
    // Voxels in storage order, each negated modulo 256.
    for (std::size_t i = 0; i < 24; ++i) {
        const auto stored = static_cast<unsigned char>(b[328 + i]);
        // The uint8_t cast makes 0 store as 0 rather than 256.
        EXPECT_EQ(stored, static_cast<std::uint8_t>(256 - g.voxels[i])) << i;
    }
    EXPECT_EQ(static_cast<unsigned char>(b[328 + 1]), 255);  // value 1
    EXPECT_EQ(static_cast<unsigned char>(b[328 + 23]), 1);   // value 255
    // The grid keeps its values, so a second file is the same.
    EXPECT_EQ(g.voxels[1], 1);
    // Writing does not alter the grid, so the same grid writes the same bytes again.
    EXPECT_EQ(write_mira(g, dir, "again").bytes, b);
}

// One byte per voxel whatever the stretch: the values 4 then 0.
TEST(MiraFormat, StretchesAroundTheRunLimit)
{
    for_each_stretch_row([](Voxels& g, std::size_t n) {
        ScratchDir dir;
        const Written w = write_mira(g, dir);
        ASSERT_EQ(w.result, 1);
        // Judging by this offset, the three tables hold 2n + 2 entries in all for these grids;
        // with n = 3 the data starts at 256 + 64 = 320.
        const std::size_t data_at = 256 + 8 * (2 * n + 2);
        EXPECT_EQ(u32_le(w.bytes, 20), data_at);
        // Each value 4 is stored as 256 - 4 = 0xfc, and each 0 is stored as 0.
        EXPECT_EQ(w.bytes.substr(data_at), std::string(n, '\xfc') + std::string(n, '\0'));
    });
}

TEST(MiraFormat, EmptyGridIsTheHeaderAlone)
{
    ScratchDir dir;
    Voxels g;
    const Written w = write_mira(g, dir);
    EXPECT_EQ(w.result, 1);
    ASSERT_EQ(w.bytes.size(), 256u);
    // Both offsets equal 256: there are no table entries and no voxels after the header.
    EXPECT_EQ(u32_le(w.bytes, 16), 256u);
    EXPECT_EQ(u32_le(w.bytes, 20), 256u);
}

TEST(MiraFormat, RoundTripKeepsEveryValue)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 16, 4, 5, [](std::size_t i) { return static_cast<std::uint8_t>(i * 7); });
    const Written w = write_mira(g, dir);
    ASSERT_EQ(w.result, 1);

    Voxels back;
    CountingRef watcher(&back);
    const Read r = read_mira(back, w.bytes);
    EXPECT_EQ(r.result, 1);
    // Dimensions print as d x h x w, while init takes w, h, d. The grid holds 320 voxels, and i *
    // 7 mod 256 is zero only at i = 0 and i = 256, which matches the printed 318.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"VoxelFile::read_mira", "  version: 0",
                                                 "  dimensions (d x h x w): 5 x 4 x 16",
                                                 "Voxels::init(16, 4, 5, 1)", "  read 318 voxels"}));
    EXPECT_EQ(voxels_of(back), voxels_of(g));
    // A successful read notifies the grid's watchers twice.
    EXPECT_EQ(watcher.updates, 2);  // sizing, then the new contents
    EXPECT_FALSE(r.input_held);
}

TEST(MiraFormat, ReaderTakesAnyVersionAndRefusesBadMagicLengthOrOffsets)
{
    const std::string data(24, '\x01');  // every voxel 255
    const std::string good = mira_file(4, 2, 3, 256, 328, 72, data);
    std::string version_256 = good;
    // Byte 7 set to 1 is printed as 256, so the reader takes byte 7 as the high byte of the
    // version.
    version_256[7] = 1;
    std::string other_byte_5 = good;
    // Byte 5 is not checked by the reader.
    other_byte_5[5] = 'x';
    const std::vector<std::string> accepted{"  dimensions (d x h x w): 4 x 3 x 2", "Voxels::init(2, 3, 4, 1)",
                                            "  read 24 voxels"};
    const std::string magic_error = "  error: expected VOXEL at the start of the file";
    const struct {
        const char* name;
        std::string bytes;
        int result;
        std::vector<std::string> lines;  // after "VoxelFile::read_mira"
        // When this is false, the test confirms the seeded one-voxel grid, holding 9, is
        // untouched.
        bool sized = true;               // false: refused before the grid was sized
    } cases[] = {
        {"written", good, 1, {"  version: 0", accepted[0], accepted[1], accepted[2]}},
        {"version 256", version_256, 1, {"  version: 256", accepted[0], accepted[1], accepted[2]}},
        {"any byte 5", other_byte_5, 1, {"  version: 0", accepted[0], accepted[1], accepted[2]}},
        // The reader skips (voxel offset - table offset) bytes after the header.
        {"no tables", mira_file(4, 2, 3, 256, 256, 0, data), 1, {"  version: 0", accepted[0], accepted[1], accepted[2]}},
        {"lower-case l", mira_file(4, 2, 3, 256, 328, 72, data, "VOXEl"), 0, {magic_error}, false},
        {"empty", "", 0, {magic_error}, false},
        {"three bytes", "VOX", 0, {magic_error}, false},
        {"wrong three bytes", "VOY", 0, {magic_error}, false},
        {"short header", good.substr(0, 100), 0, {"  error: file ends after 100 of 256 header bytes"}, false},
        {"offsets backwards", mira_file(4, 2, 3, 328, 256, 0, data), 0,
         {"  version: 0", accepted[0], "  error: voxel offset 256 lies before table offset 328"}, false},
        {"stride beyond int", mira_file(65535, 65535, 65535, 256, 256, 0, ""), 0,
         {"  version: 0", "  dimensions (d x h x w): 65535 x 65535 x 65535", "Voxels::init(65535, 65535, 65535, 1)",
          "  Error: invalid grid dimensions [65535 x 65535 x 65535]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        // Seeds a grid that no valid case could produce, so a refusal made before sizing can be
        // seen.
        fill_grid(g, 1, 1, 1, [](std::size_t) { return 9; });
        const Read r = read_mira(g, c.bytes);
        EXPECT_EQ(r.result, c.result);
        std::vector<std::string> lines{"VoxelFile::read_mira"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(r.lines, lines);
        EXPECT_FALSE(r.input_held);
        if (c.result == 1) {
            // A byte of 1 decodes to 255 in each of the 24 voxels.
            EXPECT_EQ(voxels_of(g), std::vector<std::uint8_t>(24, 255));
        } else if (!c.sized) {
            EXPECT_EQ(g.size, 1);
            EXPECT_EQ(g.voxels[0], 9);
        }
    }
}

TEST(MiraFormat, ShortDataIsAFailedRead)
{
    // Decoding negates each byte modulo 256, giving the values in the trailing comment.
    const std::string data("\xff\xfe\x00\x01\x02", 5);  // 1, 2, 0, 255, 254
    const std::string bytes = mira_file(4, 2, 3, 256, 328, 72, data);
    Voxels g;
    CountingRef watcher(&g);
    const Read r = read_mira(g, bytes);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"VoxelFile::read_mira", "  version: 0", "  dimensions (d x h x w): 4 x 3 x 2",
                                        "Voxels::init(2, 3, 4, 1)", "  error: data ends after 5 of 24 voxels"}));
    std::vector<std::uint8_t> expected(24, 0);
    expected[0] = 1;
    expected[1] = 2;
    expected[3] = 255;
    expected[4] = 254;
    // The grid is sized for all 24 voxels; only the five bytes read are decoded.
    EXPECT_EQ(voxels_of(g), expected);  // what was read, decoded, zeros after
    // Compared with the round trip's 2, the contents update is not announced when the read fails.
    EXPECT_EQ(watcher.updates, 1);      // only the sizing was announced
    EXPECT_FALSE(r.input_held);
}

TEST(MiraFormat, WriterRefusesDimensionsAbove16Bits)
{
    ScratchDir dir;
    const struct {
        int w, h, d;
        const char* dims;
    } cases[] = {
        {65536, 1, 1, "1 x 1 x 65536"},  // would be stored as width 0
        {65537, 1, 1, "1 x 1 x 65537"},  // would be stored as width 1
        {1, 65536, 1, "1 x 65536 x 1"},
        {1, 1, 65536, "65536 x 1 x 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dims);
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [](std::size_t) { return 1; });
        ScratchDir own;
        const Written w = write_mira(g, own);
        EXPECT_EQ(w.result, 0);
        EXPECT_EQ(w.lines, (std::vector<std::string>{
                               "VoxelFile::write_file(" + (own / "out.mira").string() + ")",
                               std::string("VoxelFile::write_mira error: dimensions (d x h x w) ") + c.dims +
                                   " exceed 65535"}));
        // A refused grid leaves no bytes in the file.
        EXPECT_EQ(w.bytes, "");
    }
    // The largest storable extent is written whole.
    Voxels g;
    fill_grid(g, 65535, 1, 1, [](std::size_t i) { return static_cast<std::uint8_t>(i % 2); });
    const Written w = write_mira(g, dir);
    EXPECT_EQ(w.result, 1);
    // 65535 + 1 + 1 table entries of 8 bytes each, followed by one byte per voxel.
    EXPECT_EQ(w.bytes.size(), 256 + 8 * (65535 + 2) + 65535u);
    EXPECT_EQ(u16_be(w.bytes, 10), 65535u);
}

TEST(MiraFormat, FailedWriteIsReported)
{
    // Writes to /dev/full fail with no space left, which exercises the writer's error path.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    Voxels g;
    fill_grid(g, 2, 3, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    const Written w = write_to_full_device(g, VoxelFile::FILETYPE_MIRA);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(/dev/full)", "Error writing [/dev/full]"}));
}
