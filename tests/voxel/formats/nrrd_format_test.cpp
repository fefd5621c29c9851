/*
 * Tests the NRRD writer and reader of VoxelFile against exact header text, sample order, printed
 * lines and memory behaviour. Writes go through write_nrrd into a scratch directory and return the
 * file bytes and printed lines. Reads go through read_nrrd or read_nrrd_from, which feed bytes
 * from memory, a file or a pipe and collect the return value, the lines and whether the input
 * stream is still held. Sample order is checked with depth_fastest, which lists voxels in the
 * file's order. Two tests run teem's unu on the output and read its files back, and one writes to
 * /dev/full to force a failed write.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/voxel/formats/find_program.h"
#include "tests/voxel/formats/memory_probes.h"
#include "tests/support/voxel_file_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// The writer puts this comment as its second header line, and the layout test expects it verbatim.
const std::string comment_line = "# " + std::string(VoxelFile::default_comment);

// Spreads the index bits over a byte so that neighbouring voxels get different values; index 0
// gives 0.
std::uint8_t scrambled(std::size_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); }

// The samples in file order: depth fastest, then width, height slowest.
std::string depth_fastest(const Voxels& g)
{
    std::string s;
    for (int j = 0; j < g.height; ++j)
        for (int k = 0; k < g.width; ++k)
            for (int i = 0; i < g.depth; ++i) s += static_cast<char>(g.voxels[g.get_index(i, j, k)]);
    return s;
}

// Writes g to dir/base as NRRD and returns what write_grid collects: the result, the printed
// lines, the path and the bytes.
Written write_nrrd(Voxels& g, const ScratchDir& dir, const std::string& base = "out")
{
    return write_grid(g, dir / base, VoxelFile::FILETYPE_NRRD);
}

// Holds what one read produced: the return of read_with_extension, the lines printed while
// reading, and whether the VoxelFile still held an input stream afterwards.
struct Read {
    int result = 0;
    std::vector<std::string> lines;
    bool input_held = false;
};

Read read_nrrd(Voxels& g, std::string bytes)
{
    Read r;
    VoxelFile f(&g, "in");
    // The bytes are moved into the binding, which reads them as the file "in" with the nrrd
    // extension.
    f.open_memory_for_reading(std::move(bytes));
    // Capture begins after the input is opened, so r.lines holds only what read_with_extension
    // prints.
    CoutCapture out;
    r.result = f.read_with_extension("in", "nrrd");
    r.lines = out.lines();
    r.input_held = f.in != nullptr;
    return r;
}

// Where a reader finds its input: bytes in memory, a file, or a pipe.
enum class Source { memory, file, pipe };

const char* source_name(Source s) { return s == Source::memory ? "memory" : s == Source::file ? "file" : "pipe"; }

// Feeds the same bytes through the chosen source so that one expectation covers all three. Memory
// defers to read_nrrd. File writes in.nrrd into a scratch directory and opens it by type. Pipe
// wraps a PipeBuffer in a plain istream, so the reader learns the data size only by reading it.
Read read_nrrd_from(Voxels& g, const std::string& bytes, Source source)
{
    if (source == Source::memory) return read_nrrd(g, bytes);
    ScratchDir dir;
    VoxelFile f(&g, (dir / "in").string());
    PipeBuffer pipe(bytes);
    Read r;
    CoutCapture out;
    if (source == Source::file) {
        write_file(dir / "in.nrrd", bytes);
        // A failed open returns r at its defaults, so the caller's checks on result and lines fail
        // visibly.
        if (!f.open_for_reading(VoxelFile::FILETYPE_NRRD)) return r;
    } else {
        // The istream borrows the PipeBuffer declared above; f.in owns only the stream object.
        f.in = std::make_unique<std::istream>(&pipe);
    }
    r.result = f.read_with_extension("in", "nrrd");
    r.lines = out.lines();
    r.input_held = f.in != nullptr;
    // One name for every source in the lines.
    if (!r.lines.empty() && r.lines.back() == "Error reading [" + f.filespec + "]") r.lines.back() = "Error reading [in]";
    return r;
}

// Builds the smallest header the reader accepts for a uchar cube, ending in the empty line before
// the data; side 256 gives "sizes: 256 256 256".
std::string cube_header(int side)
{
    const std::string s = std::to_string(side);
    return "NRRD0004\ntype: uchar\nsizes: " + s + " " + s + " " + s + "\nencoding: raw\n\n";
}

// teem's unu, which Debian installs as teem-unu; empty when missing.
std::string find_unu() { return testing_support::find_program({"unu", "teem-unu"}); }

// Returns the header lines up to the newline before the first empty line. Without an empty line,
// find gives npos, npos + 1 wraps to 0, and the list is empty.
std::vector<std::string> header_lines(const std::string& bytes)
{
    return split_lines(bytes.substr(0, bytes.find("\n\n") + 1));
}

} // namespace

// Values i + 1 make every storage index recognisable. The header names the sizes depth first (4 2
// 3) with a spacing of 0.25 on each axis.
TEST(NrrdFormat, LayoutOfATwoByThreeByFourGrid)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 3, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i + 1); });
    const Written w = write_nrrd(g, dir);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + w.path + ")", "VoxelFile::write_nrrd"}));
    EXPECT_EQ(header_lines(w.bytes), (std::vector<std::string>{
                                         "NRRD0004",
                                         comment_line,
                                         "type: uchar",
                                         "dimension: 3",
                                         "space: right-anterior-superior",
                                         "sizes: 4 2 3",
                                         "kinds: space space space",
                                         "space directions: (-0.25,0,0) (0,-0.25,0) (0,0,0.25)",
                                         "encoding: raw",
                                         "space origin: (-0,-0,0)",
                                         "space units: \"mm\" \"mm\" \"mm\"",
                                     }));
    // The data start after the first empty line; 2 * 3 * 4 gives 24 bytes.
    const std::string data = w.bytes.substr(w.bytes.find("\n\n") + 2);
    ASSERT_EQ(data.size(), 24u);
    // Height 0, width 0, depths 0 to 3 are storage indices 0, 6, 12, 18.
    EXPECT_EQ(data.substr(0, 4), std::string("\x01\x07\x0d\x13"));
    EXPECT_EQ(data, depth_fastest(g));
    EXPECT_EQ(g.voxels[0], 1);  // the grid is not changed
}

// Spacing is scale over side: 0.0078125 / 2 = 0.00390625, and 1 / 3 is printed to 16 digits. The
// first two axes are negated, and so are the first two origin components, so translate (1.5, -2,
// 0.25) becomes origin (-1.5, 2, 0.25).
TEST(NrrdFormat, DirectionsAndOriginFollowScaleAndTranslation)
{
    const struct {
        int side;
        double scale;
        Vector translate;
        const char* directions;
        const char* origin;
    } cases[] = {
        {2, 0.0078125, {0, 0, 0}, "(-0.00390625,0,0) (0,-0.00390625,0) (0,0,0.00390625)", "(-0,-0,0)"},
        // Six digits where they read back, all that it takes where they do not.
        {3, 1, {1.5, -2, 0.25}, "(-0.3333333333333333,0,0) (0,-0.3333333333333333,0) (0,0,0.3333333333333333)",
         "(-1.5,2,0.25)"},
        {1, 1, {0.1234567, 100000, -1e-05}, "(-1,0,0) (0,-1,0) (0,0,1)", "(-0.1234567,-100000,-1e-05)"},
        {1, 1, {1e-07, 0, -3e+06}, "(-1,0,0) (0,-1,0) (0,0,1)", "(-1e-07,-0,-3e+06)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directions);
        ScratchDir dir;
        Voxels g;
        fill_grid(g, c.side, c.side, c.side, [](std::size_t) { return 0; });
        g.scale = c.scale;
        g.translate = c.translate;
        const auto lines = header_lines(write_nrrd(g, dir).bytes);
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[7], std::string("space directions: ") + c.directions);
        EXPECT_EQ(lines[9], std::string("space origin: ") + c.origin);
    }
}

// Needs teem's unu installed. unu must accept the header, and saving to a detached .nhdr with raw
// encoding must give a samples.raw equal to the depth-fastest listing.
TEST(NrrdFormat, UnuReadsWhatTheWriterWrites)
{
    const std::string unu = find_unu();
    ASSERT_FALSE(unu.empty()) << "teem's unu (package teem-apps) is missing";
    ScratchDir dir;
    Voxels g;
    // Larger than one reordering tile along every axis.
    fill_grid(g, 70, 3, 130, scrambled);
    const Written w = write_nrrd(g, dir);
    ASSERT_EQ(w.result, 1);

    const auto head = run_program(unu, {"head", w.path}, dir.path());
    EXPECT_EQ(head.status, 0) << head.errors;
    // unu reports sizes as depth, width, height: 130 70 3 for fill_grid(70, 3, 130).
    EXPECT_NE(head.output.find("\nsizes: 130 70 3\n"), std::string::npos) << head.output;

    const auto save = run_program(unu, {"save", "-f", "nrrd", "-e", "raw", "-i", w.path, "-o", "samples.nhdr"},
                                  dir.path());
    ASSERT_EQ(save.status, 0) << save.errors;
    const std::string header = read_file(dir / "samples.nhdr");
    EXPECT_NE(header.find("\nsizes: 130 70 3\n"), std::string::npos) << header;
    EXPECT_EQ(read_file(dir / "samples.raw"), depth_fastest(g));
}

TEST(NrrdFormat, CubeRoundTripKeepsEveryVoxelWhereItWas)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 5, 5, 5, scrambled);
    g.voxels[0] = 0;
    const Written w = write_nrrd(g, dir);
    ASSERT_EQ(w.result, 1);
    Voxels back;
    const Read r = read_nrrd(back, w.bytes);
    EXPECT_EQ(r.result, 1);
    // The reader echoes each key it uses with two leading spaces and names every other key as
    // ignored. It then sizes the grid and announces 5 * 5 * 5 = 125 data bytes.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "  type: uchar",
                           "  dimension: 3",
                           "- ignoring parameter [space]",
                           "  sizes: 5 5 5",
                           "- ignoring parameter [kinds]",
                           "- ignoring parameter [space directions]",
                           "  encoding: raw",
                           "- ignoring parameter [space origin]",
                           "- ignoring parameter [space units]",
                           "Voxels::init(5, 5, 5, 0)",
                           "  about to read 125 bytes",
                       }));
    EXPECT_EQ(voxels_of(back), voxels_of(g));
}

// unu make turns 64 raw samples into a 4 x 4 x 4 NRRD. OR-ing each sample with 1 keeps it nonzero,
// so a sample that failed to land would show as a 0 left by init.
TEST(NrrdFormat, ReadsFilesThatUnuMakes)
{
    const std::string unu = find_unu();
    ASSERT_FALSE(unu.empty()) << "teem's unu (package teem-apps) is missing";
    ScratchDir dir;
    std::string samples;
    for (std::size_t p = 0; p < 64; ++p) samples += static_cast<char>(scrambled(p) | 1);
    write_file(dir / "samples.raw", samples);
    const auto made = run_program(unu,
                                  {"make", "-i", "samples.raw", "-t", "uchar", "-s", "4", "4", "4", "-e", "raw", "-k",
                                   "space", "space", "space", "-spc", "RAS", "-o", "made.nrrd"},
                                  dir.path());
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::string bytes = read_file(dir / "made.nrrd");

    // unu spells the type out, which this reader does not take.
    Voxels refused;
    const Read r = read_nrrd(refused, bytes);
    EXPECT_EQ(r.result, 0);
    ASSERT_FALSE(r.lines.empty());
    // The type value is cut at its first space, so "unsigned char" is reported as [unsigned]. The
    // refusal comes before the grid is sized, which leaves size 0.
    EXPECT_EQ(r.lines.back(), "Error: no support for type [unsigned], only for type = uchar");
    EXPECT_EQ(refused.size, 0);

    // With the type named as this reader wants, every sample lands at its file axes.
    const std::string spelled = "type: unsigned char\n";
    std::string renamed = bytes;
    const auto at = renamed.find(spelled);
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at, spelled.size(), "type: uchar\n");
    Voxels g;
    const Read ok = read_nrrd(g, renamed);
    EXPECT_EQ(ok.result, 1);
    ASSERT_GE(ok.lines.size(), 2u);
    // Only the last two lines are fixed, the grid init and the 64-byte read; the earlier lines
    // follow whatever header unu wrote.
    EXPECT_EQ(ok.lines[ok.lines.size() - 2], "Voxels::init(4, 4, 4, 0)");
    EXPECT_EQ(ok.lines.back(), "  about to read 64 bytes");
    EXPECT_EQ(depth_fastest(g), samples);
}

TEST(NrrdFormat, OnlyRawUcharCubesReadAndEachRefusalSaysWhy)
{
    // Eight data bytes of 5 fill a 2 x 2 x 2 grid, so every accepted case ends with each voxel at
    // 5.
    const std::string cube(8, '\x05');
    // Each case gives the input bytes, the expected return and lines, whether the grid gets
    // resized, and whether the binding still holds its input. Only a bad or empty first line drops
    // the stream.
    const struct {
        const char* name;
        std::string bytes;
        int result;
        std::vector<std::string> lines;
        bool sized;
        bool input_held;
    } cases[] = {
        {"plain", "NRRD0009\ntype: uchar\nsizes: 2 2 2\nencoding:  raw  \n\n" + cube, 1,
         {"  type: uchar", "  sizes: 2 2 2", "  encoding: raw", "Voxels::init(2, 2, 2, 0)", "  about to read 8 bytes"},
         true, true},
        {"comments and lines without colon", "NRRD0004\n# a: b\nno colon here\n: x\nsizes: 2 2 2\n\n" + cube, 1,
         {"- ignoring parameter []", "  sizes: 2 2 2", "Voxels::init(2, 2, 2, 0)", "  about to read 8 bytes"}, true,
         true},
        {"magic", "NRRX0004\nsizes: 2 2 2\n\n" + cube, 0, {"Error: first line reads [NRRX0004] instead of 'NRRD000<n>'"},
         false, false},
        {"empty", "", 0, {"Error: first line reads [] instead of 'NRRD000<n>'"}, false, false},
        {"dimension 2 stops at once", "NRRD0004\ndimension: 2\ntype: float\n\n", 0,
         {"Error: no support for dimension [2], only for dimension = 3"}, false, true},
        {"dimension not a number", "NRRD0004\ndimension: three\n\n", 0, {"Error: dimension [three] is not an integer"},
         false, true},
        {"type", "NRRD0004\ntype: unsigned char\n\n", 0, {"Error: no support for type [unsigned], only for type = uchar"},
         false, true},
        {"empty type", "NRRD0004\ntype:\n\n", 0, {"Error: no support for type [], only for type = uchar"}, false, true},
        {"encoding", "NRRD0004\nencoding: gzip\n\n", 0,
         {"Error: no support for encoding [gzip], only for encoding = raw"}, false, true},
        {"unequal sizes", "NRRD0004\nsizes: 4 2 3\n\n", 0,
         {"  sizes: 4 2 3", "Error: only support for voxel models with width = height = depth"}, false, true},
        {"two sizes", "NRRD0004\nsizes: 2 2\n\n", 0, {"Error: sizes [2 2] are not three integers"}, false, true},
        {"sizes beyond int", "NRRD0004\nsizes: 9999999999 9999999999 9999999999\n\n", 0,
         {"Error: sizes [9999999999 9999999999 9999999999] are not three integers"}, false, true},
        {"no sizes", "NRRD0004\ntype: uchar\n\n" + cube, 0, {"  type: uchar", "Error: no sizes in the header"}, false,
         true},
        {"keys are exact", "NRRD0004\nSizes: 2 2 2\nsizes : 2 2 2\n sizes: 2 2 2\n\n" + cube, 0,
         {"- ignoring parameter [Sizes]", "- ignoring parameter [sizes ]", "- ignoring parameter [ sizes]",
          "Error: no sizes in the header"},
         false, true},
        {"negative sizes", "NRRD0004\nsizes: -2 -2 -2\n\n", 0,
         {"  sizes: -2 -2 -2", "Voxels::init(-2, -2, -2, 0)", "  Error: invalid grid dimensions [-2 x -2 x -2]"}, false,
         true},
        {"empty grid", "NRRD0004\nsizes: 0 0 0\n\n", 1,
         {"  sizes: 0 0 0", "Voxels::init(0, 0, 0, 0)", "  about to read 0 bytes"}, true, true},
        {"header ends with the input", "NRRD0004\nsizes: 2 2 2\n", 0,
         {"  sizes: 2 2 2", "Voxels::init(2, 2, 2, 0)", "  about to read 8 bytes", "Error reading [in]"}, true, true},
        // "\r" is not an empty line: the data are taken as one more header line.
        {"carriage returns", "NRRD0004\r\ntype: uchar\r\nsizes: 2 2 2\r\n\r\n" + cube, 0,
         {"  type: uchar", "  sizes: 2 2 2", "Voxels::init(2, 2, 2, 0)", "  about to read 8 bytes", "Error reading [in]"},
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        // A 1 x 1 x 1 grid holding 9 shows whether a refusal left the old grid alone.
        fill_grid(g, 1, 1, 1, [](std::size_t) { return 9; });
        const Read r = read_nrrd(g, c.bytes);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.input_held, c.input_held);
        if (!c.sized) {
            // Negative sizes reach Voxels::init, which refuses them, so the grid is not checked
            // then. Every other unsized case must still hold the single 9.
            if (c.lines.back().find("invalid grid") == std::string::npos) {
                EXPECT_EQ(g.size, 1);
                EXPECT_EQ(g.voxels[0], 9);
            }
        } else if (c.result == 1) {
            EXPECT_EQ(voxels_of(g), std::vector<std::uint8_t>(static_cast<std::size_t>(g.size), 5));
        }
    }
}

TEST(NrrdFormat, ShortDataIsAFailedRead)
{
    std::string data;
    // The samples run 1 to 26, all nonzero, so the trailing zero can only come from the voxel that
    // was never filled.
    for (std::size_t p = 0; p < 26; ++p) data += static_cast<char>(p + 1);
    Voxels g;
    const Read r = read_nrrd(g, "NRRD0004\nsizes: 3 3 3\n\n" + data);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"  sizes: 3 3 3", "Voxels::init(3, 3, 3, 0)", "  about to read 27 bytes",
                                                 "Error reading [in]"}));
    // The grid holds what was read, at its file axes, and zero after it.
    EXPECT_EQ(depth_fastest(g), data + '\0');
}

TEST(NrrdFormat, ShortDataTouchesOnlyThePagesItReached)
{
    // A slice of 256 x 256 voxels is 16 pages: each of the 256 bytes lands in
    // a slice of its own, and must cost one page, not a huge page of 32 slices.
    constexpr int side = 256;
    std::string data;
    // p % 255 + 1 keeps every sample in 1..255, never zero.
    for (int p = 0; p < side; ++p) data += static_cast<char>(p % 255 + 1);
    for (const Source source : {Source::memory, Source::file, Source::pipe}) {
        SCOPED_TRACE(source_name(source));
        Voxels g;
        const Read r = read_nrrd_from(g, cube_header(side) + data, source);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"  type: uchar", "  sizes: 256 256 256", "  encoding: raw",
                                                     "Voxels::init(256, 256, 256, 0)", "  about to read 16777216 bytes",
                                                     "Error reading [in]"}));
        ASSERT_EQ(g.size, std::int64_t{side} * side * side);
        // The bound is one resident page per byte read, for each of the three sources.
        EXPECT_LE(resident_pages(g), data.size());
        // The bytes read stay, down the first column.
        for (std::size_t p = 0; p < data.size(); ++p)
            ASSERT_EQ(g.voxels[p * static_cast<std::size_t>(g.wxh)], static_cast<std::uint8_t>(data[p])) << p;
    }
}

TEST(NrrdFormat, HugePagesWhereTheDataFillMuchOfTheGrid)
{
    // Huge pages make a full grid fast to fill; a data part of less than a
    // quarter of the grid goes without them, whether its size is known at
    // once (memory, file) or only once it has been read (pipe).
    constexpr int side = 256;
    constexpr std::size_t count = std::size_t{side} * side * side;
    const struct {
        std::size_t bytes;
        bool huge;
    } cases[] = {{count / 4 - 1, false}, {count / 4, true}, {count - 1, true}, {count, true}};
    std::string data(count, '\0');
    for (std::size_t p = 0; p < count; ++p) data[p] = static_cast<char>(scrambled(p));
    for (const auto& c : cases) {
        const std::string file = cube_header(side) + data.substr(0, c.bytes);
        for (const Source source : {Source::memory, Source::file, Source::pipe}) {
            SCOPED_TRACE(std::to_string(c.bytes) + " bytes from " + source_name(source));
            Voxels g;
            const Read r = read_nrrd_from(g, file, source);
            EXPECT_EQ(r.result, c.bytes == count ? 1 : 0);
            ASSERT_EQ(g.size, std::int64_t{count});
            EXPECT_EQ(advised_huge_pages(g.voxels.data()), c.huge);
            // Every byte read is at its place, and zero after the last.
            std::size_t wrong = 0;
            // Sample p of the file sits at depth p % 256, with p / 256 walking width and then
            // height, and depth has stride count / side = 65536. For example, p = 257 is depth 1,
            // width 1, storage index 65537.
            for (std::size_t p = 0; p < count; ++p)
                wrong += g.voxels[p % side * (count / side) + p / side] !=
                         (p < c.bytes ? static_cast<std::uint8_t>(data[p]) : 0);
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// /dev/full can be opened but fails every write, so the error line follows the two start lines.
TEST(NrrdFormat, FailedWriteIsReported)
{
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    Voxels g;
    fill_grid(g, 2, 3, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    const Written w = write_to_full_device(g, VoxelFile::FILETYPE_NRRD);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(/dev/full)", "VoxelFile::write_nrrd",
                                                     "Error writing [/dev/full]"}));
}
