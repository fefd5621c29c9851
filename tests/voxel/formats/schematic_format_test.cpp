/*
 * Tests the schematic writer, which produces a gzip-compressed tree of named fields and byte
 * arrays for a grid. write_schematic sets the block id options, writes through a VoxelFile and
 * decompresses the file with gunzip. tree_head and tree_tail rebuild the expected tree around the
 * block bytes, so most checks compare whole byte strings. Other tests cover size limits, writing
 * to a tiny disk, a folder moved or a name taken during the write, /dev/full, and outside readers:
 * gzip, and prismarine-nbt run under node.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "tests/voxel/formats/find_program.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// prismarine-nbt, put there by the test fixture that installs it.
const std::filesystem::path npm_prefix = KERDAL_NPM_PREFIX;
// The node script sits next to this source file.
const std::string nbt_tool = (std::filesystem::path(__FILE__).parent_path() / "nbt_tool.js").string();

// The whole gzip stream decompressed; "not gzip" when it is not one.
std::string gunzip(const std::string& packed)
{
    z_stream z{};
    // MAX_WBITS + 16 makes inflate accept only a gzip wrapper.
    if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK) return "not gzip";
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int r = Z_OK;
    // Inflates in 4096-byte blocks until inflate stops returning Z_OK, appending whatever each
    // block received.
    while (r == Z_OK) {
        char block[4096];
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(block, sizeof block - z.avail_out);
    }
    inflateEnd(&z);
    // Success needs the end of the stream with no bytes left after it. A truncated stream,
    // trailing bytes or a bad header all give "not gzip".
    return r == Z_STREAM_END && z.avail_in == 0 ? out : "not gzip";
}

// What zlib's own gzip file writer makes of bytes.
std::string gzip_file_bytes(const std::string& bytes, const std::filesystem::path& scratch)
{
    // Writes through gzopen with default settings and reads the file back; returns an empty string
    // if the file cannot be opened.
    gzFile f = gzopen(scratch.c_str(), "wb");
    if (!f) return "";
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
    return read_file(scratch);
}

// tree holds "not gzip" when the file is not one complete gzip stream.
struct Schematic {
    Written w;
    std::string tree;  // the file decompressed
};

Schematic write_schematic(Voxels& g, const std::filesystem::path& base, std::uint8_t block_id = 1,
                          bool values_as_block_ids = false)
{
    Schematic s;
    VoxelFile f(&g, base.string());
    f.block_id = block_id;
    f.values_as_block_ids = values_as_block_ids;
    CoutCapture out;
    // If the binding cannot open its file, the default Schematic is returned with nothing read.
    if (!f.open_for_writing(VoxelFile::FILETYPE_SCHEMATIC)) return s;
    s.w.result = f.write_file();
    s.w.lines = out.lines();
    s.w.path = f.filename;
    s.w.bytes = read_file(f.filename);
    s.tree = gunzip(s.w.bytes);
    return s;
}

// The tree up to the Blocks count, for a grid of w x h x d (each below 256)
// and n voxels (below 256).
std::string tree_head(int w, int h, int d, int n)
{
    // Each name follows a two-byte length, such as 0 9 before "Schematic". Width takes w, Length h
    // and Height d. The width value therefore sits at offsets 20 and 21, the four-byte Blocks
    // count at 72 to 75, and the block bytes start at 76.
    return bytes({10, 0, 9}) + "Schematic" + bytes({2, 0, 5}) + "Width" + bytes({0, w, 2, 0, 6}) + "Length" +
           bytes({0, h, 2, 0, 6}) + "Height" + bytes({0, d, 8, 0, 9}) + "Materials" + bytes({0, 5}) + "Alpha" +
           bytes({7, 0, 6}) + "Blocks" + bytes({0, 0, 0, n});
}

// Builds what follows the block bytes: a Data array of n zeros and two empty lists, 48 bytes plus
// n. A whole tree is therefore 124 + 2n bytes: 124 when empty, 172 for 24 voxels.
std::string tree_tail(int n)
{
    return bytes({7, 0, 4}) + "Data" + bytes({0, 0, 0, n}) + std::string(static_cast<std::size_t>(n), '\0') +
           bytes({9, 0, 8}) + "Entities" + bytes({10, 0, 0, 0, 0, 9, 0, 12}) + "TileEntities" +
           bytes({10, 0, 0, 0, 0, 0});
}

} // namespace

TEST(SchematicFormat, TwoByThreeByFourTree)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 3, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i + 1); });
    // Values i + 1 are all nonzero, so with the default block id every block byte is 1.
    const Schematic s = write_schematic(g, dir / "out");
    EXPECT_EQ(s.w.result, 1);
    EXPECT_EQ(s.w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + s.w.path + ")",
                                                   "VoxelFile::write_schematic", "  width 2, height 3, depth 4",
                                                   "  writing 24 voxels", "  wrote 24 voxels", "compression done"}));
    ASSERT_EQ(s.tree.size(), 172u);
    EXPECT_EQ(s.tree, tree_head(2, 3, 4, 24) + std::string(24, '\1') + tree_tail(24));
    // The same stream as zlib's gzip file writer makes, and nothing left beside it.
    EXPECT_EQ(s.w.bytes, gzip_file_bytes(s.tree, dir / "reference.gz"));
    // Removing the reference leaves the writer's file as the only name, showing that no temporary
    // file remains.
    std::filesystem::remove(dir / "reference.gz");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.schematic"});
}

TEST(SchematicFormat, BlockIdsFromTheBindingOrTheValues)
{
    ScratchDir dir;
    Voxels g;
    const std::uint8_t values[] = {35, 0, 1, 255};
    fill_grid(g, 4, 1, 1, [&](std::size_t i) { return values[i]; });
    struct Case {
        std::uint8_t block_id;
        bool values_as_block_ids;
        std::string blocks;
    };
    // Without values_as_block_ids, each nonzero voxel becomes block_id and zero stays 0. With it,
    // the values are copied as they are, so 35 0 1 255 passes through.
    for (const Case& c : {Case{1, false, bytes({1, 0, 1, 1})}, Case{9, false, bytes({9, 0, 9, 9})},
                          Case{9, true, bytes({35, 0, 1, 255})}}) {
        const Schematic s = write_schematic(g, dir / "ids", c.block_id, c.values_as_block_ids);
        EXPECT_EQ(s.w.result, 1);
        EXPECT_EQ(s.tree, tree_head(4, 1, 1, 4) + c.blocks + tree_tail(4)) << int{c.block_id};
    }
}

TEST(SchematicFormat, EmptyGridGivesTheBareTree)
{
    ScratchDir dir;
    Voxels g;
    const Schematic s = write_schematic(g, dir / "empty");
    EXPECT_EQ(s.w.result, 1);
    EXPECT_EQ(s.tree.size(), 124u);
    EXPECT_EQ(s.tree, tree_head(0, 0, 0, 0) + tree_tail(0));
}

TEST(SchematicFormat, EveryByteValueIsCompressedAsIs)
{
    // Line-end and end-of-file bytes in the tree: 13 10 in the blocks, 26 as the width.
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 26, 3, 5, [](std::size_t i) {
        const std::uint8_t run[] = {13, 10, 26, 10, 13, 0, 255};
        return static_cast<std::uint8_t>(i < 7 ? run[i] : i * 7);
    });
    const Schematic s = write_schematic(g, dir / "bytes", 1, true);
    ASSERT_EQ(s.w.result, 1);
    const auto n = static_cast<std::size_t>(g.size);
    // 26 x 3 x 5 = 390 voxels give 124 + 780 bytes; the width 26 sits at offset 20 and the values
    // start at 76.
    ASSERT_EQ(s.tree.size(), 124 + 2 * n);
    EXPECT_EQ(s.tree.substr(20, 2), bytes({0, 26}));
    EXPECT_EQ(s.tree.substr(76, n), std::string(reinterpret_cast<const char*>(g.voxels.data()), n));
}

// Each of width, height and depth must fit in 32767, and the voxel count in 2147483647. A refused
// grid writes nothing, so the directory stays empty.
TEST(SchematicFormat, GridsTheSignedFieldsCannotHoldAreRefused)
{
    ScratchDir dir;
    struct Case {
        int w, h, d;
        std::string error;
    };
    for (const Case& c : {Case{40000, 1, 1, "dimensions (w x h x d) 40000 x 1 x 1 exceed 32767"},
                          Case{1, 32768, 2, "dimensions (w x h x d) 1 x 32768 x 2 exceed 32767"},
                          Case{3, 1, 32768, "dimensions (w x h x d) 3 x 1 x 32768 exceed 32767"},
                          // 2149580800 voxels, never touched: the storage stays unmapped.
                          Case{2048, 1024, 1025, "2149580800 voxels exceed 2147483647"}}) {
        Voxels g;
        {
            CoutCapture quiet;
            // Capturing here keeps init's own line out of the lines the write is checked against.
            ASSERT_TRUE(g.init(c.w, c.h, c.d, 0));
        }
        const std::string base = "big" + std::to_string(c.w);
        const Schematic s = write_schematic(g, dir / base);
        EXPECT_EQ(s.w.result, 0);
        EXPECT_EQ(s.w.lines,
                  (std::vector<std::string>{"VoxelFile::write_file(" + s.w.path + ")", "VoxelFile::write_schematic",
                                            "VoxelFile::write_schematic error: " + c.error}));
        EXPECT_EQ(s.w.bytes, "");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// The tree is compressed as it is made: a disk far smaller than the tree
// takes the file.
TEST(SchematicFormat, TheTreeNeedsNoRoomOnDisk)
{
    ScratchDir dir;
    Voxels g;
    // Builds a ball of radius 25 in a 64-cube: long runs of 0 and 1 that compress far below the 16
    // KiB disk.
    fill_grid(g, 64, 64, 64, [](std::size_t i) {
        const int x = static_cast<int>(i % 64) - 32, y = static_cast<int>(i / 64 % 64) - 32,
                  z = static_cast<int>(i / 4096) - 32;
        return static_cast<std::uint8_t>(x * x + y * y + z * z < 25 * 25);
    });
    const std::size_t disk = 16 * 1024;
    on_small_disk(dir.path(), disk, [&] {
        const Schematic s = write_schematic(g, dir / "ball");
        EXPECT_EQ(s.w.result, 1);
        EXPECT_EQ(s.w.lines.back(), "compression done");
        ASSERT_EQ(s.tree.size(), 124 + 2 * 64 * 64 * 64u);
        // The tree is 124 + 2 * 262144 = 524412 bytes, more than 30 * 16384 = 491520, so only a
        // stream compressed as it is written fits on the disk.
        EXPECT_GT(s.tree.size(), 30 * disk);
        EXPECT_EQ(s.tree.substr(76, static_cast<std::size_t>(g.size)),
                  std::string(reinterpret_cast<const char*>(g.voxels.data()), static_cast<std::size_t>(g.size)));
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ball.schematic"});
    });
}

// The compressed stream is the binding's own output: a folder that goes away
// while it is written leaves nothing anywhere, and a name taken meanwhile
// moves the counter on.
// The folder is held from the start: moved while the file is written, it
// gets the file all the same. A name taken meanwhile moves the counter on.
TEST(SchematicFormat, TheResultLandsInItsFolderMovedOrBesideANameTakenMeanwhile)
{
    namespace fs = std::filesystem;
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 3, 3, 3, [](std::size_t i) { return static_cast<std::uint8_t>(i % 2); });
    const std::vector<std::string> writing = {"VoxelFile::write_schematic", "  width 3, height 3, depth 3",
                                              "  writing 27 voxels", "  wrote 27 voxels"};
    const auto sub = dir / "sub";
    const auto moved = dir / "moved";
    {
        fs::create_directory(sub);
        VoxelFile f(&g, (sub / "out").string());
        CoutCapture out;
        ASSERT_TRUE(f.open_for_writing(VoxelFile::FILETYPE_SCHEMATIC));
        // The folder is renamed between opening and writing, and the file still appears in the
        // folder under its new name.
        fs::rename(sub, moved);
        EXPECT_EQ(f.write_file(), 1);
        auto expected = writing;
        expected.insert(expected.begin(), "VoxelFile::write_file(" + f.filename + ")");
        expected.push_back("compression done");
        EXPECT_EQ(out.lines(), expected);
        EXPECT_FALSE(fs::exists(sub));
        EXPECT_EQ(names_in(moved), std::vector<std::string>{"out.schematic"});
        EXPECT_EQ(gunzip(read_file(moved / "out.schematic")).size(), 124u + 2 * 27);
    }
    {
        // Someone else's folder takes the name.
        VoxelFile f(&g, (dir / "out").string());
        CoutCapture out;
        ASSERT_TRUE(f.open_for_writing(VoxelFile::FILETYPE_SCHEMATIC));
        // open_for_writing has already chosen this name. A directory put there before the write
        // makes the writer report it and switch to out_1.schematic, leaving the directory's
        // contents alone.
        const std::string first = f.filename;
        fs::create_directory(first);
        write_file(fs::path(first) / "theirs", "keep");
        EXPECT_EQ(f.write_file(), 1);
        auto expected = writing;
        expected.insert(expected.begin(), "VoxelFile::write_file(" + first + ")");
        expected.insert(expected.end(),
                        {"  [" + first + "] already exists", "  written to [" + f.filename + "]", "compression done"});
        EXPECT_EQ(out.lines(), expected);
        // Here out.schematic is the directory created above.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"moved", "out.schematic", "out_1.schematic"}));
        EXPECT_EQ(read_file(fs::path(first) / "theirs"), "keep");
        EXPECT_EQ(gunzip(read_file(f.filename)).size(), 124u + 2 * 27);
    }
}

TEST(SchematicFormat, FailedWriteIsReported)
{
    Voxels g;
    fill_grid(g, 8, 8, 8, [](std::size_t i) { return static_cast<std::uint8_t>(i % 3); });
    const Written w = write_to_full_device(g, VoxelFile::FILETYPE_SCHEMATIC);
    // On /dev/full, the last line printed is the write error.
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.lines.back(), "Error writing [/dev/full]");
}

TEST(SchematicFormat, GzipAndPrismarineNbtReadWhatIsWritten)
{
    ScratchDir dir;
    Voxels g;
    // Values i * 37 wrap within a byte and every fifth voxel is 0, so values above 127 are
    // covered.
    fill_grid(g, 5, 4, 3, [](std::size_t i) { return static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i * 37); });
    const Schematic s = write_schematic(g, dir / "read", 1, true);
    ASSERT_EQ(s.w.result, 1);

    const std::string gzip = find_program({"gzip"});
    ASSERT_FALSE(gzip.empty()) << "gzip is missing";
    // gzip -t checks the integrity of the whole stream.
    const auto tested = run_program(gzip, {"-t", s.w.path}, dir.path());
    EXPECT_EQ(tested.status, 0) << tested.output << tested.errors;

    const std::string node = find_program({"node", "nodejs"});
    ASSERT_FALSE(node.empty()) << "node (package nodejs) is missing";
    ASSERT_TRUE(std::filesystem::exists(npm_prefix / "node_modules" / "prismarine-nbt"))
        << "prismarine-nbt is missing from " << npm_prefix << " (installed by the test fixture)";
    // The node script prints the root type and name, each field, and the tag order, as lines that
    // are matched whole.
    const auto r = run_program(node, {nbt_tool, npm_prefix.string(), s.w.path}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    // NBT bytes are signed.
    std::string blocks = "Blocks", data = "Data";
    // Each block prints as a signed byte: voxel 1 holds 37 and prints 37, while voxel 4 holds 148
    // and prints -108.
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.size); ++i) {
        blocks += " " + std::to_string(static_cast<std::int8_t>(g.voxels[i]));
        data += " 0";
    }
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"type big", "name Schematic", "Width 5", "Length 4", "Height 3",
                                                   "Materials Alpha", blocks, data, "Entities list compound 0",
                                                   "TileEntities list compound 0",
                                                   "tags Width Length Height Materials Blocks Data Entities "
                                                   "TileEntities"}));
}

// One block per voxel whatever the stretch: the values 4 then 0.
TEST(SchematicFormat, StretchesAroundTheRunLimit)
{
    // Each stretch row holds n voxels of 4 and then n of 0, so the width is 2n, the tree is 124 +
    // 4n bytes, and with the default block id the blocks are n ones followed by n zeros.
    for_each_stretch_row([](Voxels& g, std::size_t n) {
        ScratchDir dir;
        const Schematic s = write_schematic(g, dir / "s");
        ASSERT_EQ(s.w.result, 1);
        ASSERT_EQ(s.tree.size(), 124 + 4 * n);
        const int w = static_cast<int>(2 * n);
        // Width and the Blocks count are big-endian; for example, 2n = 300 gives the bytes 1 and
        // 44.
        EXPECT_EQ(s.tree.substr(20, 2), bytes({w >> 8, w & 0xFF}));
        EXPECT_EQ(s.tree.substr(72, 4), bytes({0, 0, w >> 8, w & 0xFF}));
        EXPECT_EQ(s.tree.substr(76, 2 * n), std::string(n, '\1') + std::string(n, '\0'));
    });
}
