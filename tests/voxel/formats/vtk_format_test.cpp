#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <istream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "tests/voxel/formats/memory_probes.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// VTK's Python bindings live in Debian's own interpreter.
const std::string python = "/usr/bin/python3";
const std::string vtk_tool = (std::filesystem::path(__FILE__).parent_path() / "vtk_tool.py").string();

std::uint8_t scrambled(std::size_t i)
{
    const auto v = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return v < 100 ? 0 : v;
}

// The voxels in file order (depth fastest, then width, height slowest).
std::vector<std::uint8_t> depth_fastest(const Voxels& g)
{
    std::vector<std::uint8_t> s;
    for (int j = 0; j < g.height; ++j)
        for (int k = 0; k < g.width; ++k)
            for (int i = 0; i < g.depth; ++i) s.push_back(g.voxels[g.get_index(i, j, k)]);
    return s;
}

std::vector<std::uint8_t> as_written(std::vector<std::uint8_t> v)
{
    for (auto& b : v) b = b != 0 ? 128 : 0;
    return v;
}

Written write_vtk(Voxels& g, const ScratchDir& dir, const std::string& base = "out")
{
    return write_grid(g, dir / base, VoxelFile::FILETYPE_VTK);
}

struct Read {
    int result = 0;
    std::vector<std::string> lines;
};

Read read_vtk(Voxels& g, std::string bytes)
{
    Read r;
    VoxelFile f(&g, "in");
    f.open_memory_for_reading(std::move(bytes));
    CoutCapture out;
    r.result = f.read_with_extension("in", "vtk");
    r.lines = out.lines();
    return r;
}

// Data part of a written file: what follows its tenth line.
std::string data_part(const std::string& bytes)
{
    std::size_t at = 0;
    for (int line = 0; line < 10; ++line) at = bytes.find('\n', at) + 1;
    return bytes.substr(at);
}

std::string scalars_text(const std::vector<std::uint8_t>& values)
{
    std::string s = "scalars";
    for (auto v : values) s += " " + std::to_string(v);
    return s;
}

std::string ascii_file(const std::string& dimensions, const std::string& data)
{
    return "# vtk DataFile Version 3.0\ntitle\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + dimensions +
           "\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 8\nSCALARS voxel_data int\nLOOKUP_TABLE default\n" + data;
}

} // namespace

TEST(VtkFormat, LayoutOfATwoByThreeByFourGrid)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 3, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i); });
    const Written w = write_vtk(g, dir);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + w.path + ")", "VoxelFile::write_vtk"}));
    const std::string data = data_part(w.bytes);
    EXPECT_EQ(split_lines(w.bytes.substr(0, w.bytes.size() - data.size())),
              (std::vector<std::string>{
                  "# vtk DataFile Version 3.0",
                  "#" + std::string(VoxelFile::default_comment),
                  "BINARY",
                  "DATASET STRUCTURED_POINTS",
                  "DIMENSIONS 4 2 3",
                  "ORIGIN 0 0 0",
                  "SPACING 1 1 1",
                  "POINT_DATA 24",
                  "SCALARS voxel_data unsigned_char",
                  "LOOKUP_TABLE default",
              }));
    ASSERT_EQ(data.size(), 24u);
    // Height 0, width 0, depths 0 to 3: storage indices 0, 6, 12 and 18 (all 0 mod 3).
    EXPECT_EQ(data.substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), as_written(depth_fastest(g)));
    EXPECT_EQ(g.voxels[1], 1);  // the grid is not changed
}

TEST(VtkFormat, EverySetVoxelIsWrittenAs128)
{
    ScratchDir dir;
    Voxels g;
    const std::uint8_t values[] = {0, 1, 2, 3, 254, 255};
    fill_grid(g, 1, 1, 6, [&](std::size_t i) { return values[i]; });
    EXPECT_EQ(data_part(write_vtk(g, dir).bytes), std::string("\x00\x80\x80\x80\x80\x80", 6));
}

TEST(VtkFormat, VtkReadsWhatTheWriterWrites)
{
    ScratchDir dir;
    Voxels g;
    // Larger than one reordering tile along every axis.
    fill_grid(g, 70, 3, 130, scrambled);
    const Written w = write_vtk(g, dir);
    ASSERT_EQ(w.result, 1);
    const auto r = run_program(python, {vtk_tool, "read", w.path}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"dimensions 130 70 3", "type unsigned char",
                                                   scalars_text(as_written(depth_fastest(g)))}));
}

TEST(VtkFormat, ReaderRefusesWhatTheWriterWrites)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 2, 2, [](std::size_t) { return 1; });
    const Written w = write_vtk(g, dir);
    Voxels back;
    const Read r = read_vtk(back, w.bytes);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"VoxelFile::read_vtk", "Error: only support for VTK ASCII for now"}));
    EXPECT_EQ(back.size, 0);
}

TEST(VtkFormat, ReadsFilesThatVtkWrites)
{
    const struct {
        std::vector<std::string> dims;  // as VTK takes them: depth, width, height
        std::vector<std::string> values;
        std::vector<std::string> lines;  // after "VoxelFile::read_vtk"
    } cases[] = {
        {{"2", "2", "2"},
         {"0", "1", "0", "1", "1", "1", "0", "0"},
         {"d x h x w = [2 x 2 x 2]", "Voxels::init(2, 2, 2, 0)", "  done, read 8 voxels"}},
        {{"4", "2", "3"},
         {"1", "0", "0", "1", "1", "1", "0", "1", "0", "0", "0", "1", "1", "1", "1", "1", "0", "1", "0", "0", "1", "0",
          "1", "1"},
         {"d x h x w = [4 x 3 x 2]", "Voxels::init(2, 3, 4, 0)", "  done, read 24 voxels"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        ScratchDir dir;
        std::vector<std::string> args{vtk_tool, "write", (dir / "made.vtk").string()};
        args.insert(args.end(), c.dims.begin(), c.dims.end());
        args.insert(args.end(), c.values.begin(), c.values.end());
        const auto made = run_program(python, args, dir.path());
        ASSERT_EQ(made.status, 0) << made.output << made.errors;

        Voxels g;
        const Read r = read_vtk(g, read_file(dir / "made.vtk"));
        EXPECT_EQ(r.result, 1);
        std::vector<std::string> lines{"VoxelFile::read_vtk"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(r.lines, lines);
        // The first extent varies fastest, for cubes and other shapes alike.
        std::vector<std::uint8_t> expected;
        for (const auto& v : c.values) expected.push_back(v == "0" ? 0 : 1);
        EXPECT_EQ(depth_fastest(g), expected);
    }
}

TEST(VtkFormat, ReadsLabelFilesThatVtkWrites)
{
    // One blank-separated number per voxel: values of several digits are one
    // voxel each, in the first extent fastest, long files and short alike.
    const int labels[] = {0, 7, 12, 255, 1000};
    const struct {
        int x, y, z;                          // as VTK takes them: depth, width, height
        std::size_t (*pick)(std::size_t p);   // index into labels of file position p
    } cases[] = {
        {4, 2, 3, [](std::size_t p) { return p % 5; }},
        // Long stretches of one-digit values between longer ones.
        {130, 70, 3, [](std::size_t p) { return p % 997 < 600 ? (p % 3 == 0 ? 0 : 1) : p % 5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) + " x " + std::to_string(c.z));
        ScratchDir dir;
        const std::size_t n = static_cast<std::size_t>(c.x) * c.y * c.z;
        std::vector<std::string> args{vtk_tool, "write", (dir / "labels.vtk").string(), std::to_string(c.x),
                                      std::to_string(c.y), std::to_string(c.z)};
        std::vector<std::uint8_t> expected;
        for (std::size_t p = 0; p < n; ++p) {
            const int v = labels[c.pick(p)];
            args.push_back(std::to_string(v));
            expected.push_back(v != 0);
        }
        const auto made = run_program(python, args, dir.path());
        ASSERT_EQ(made.status, 0) << made.output << made.errors;
        Voxels g;
        const Read r = read_vtk(g, read_file(dir / "labels.vtk"));
        EXPECT_EQ(r.result, 1);
        ASSERT_EQ(r.lines.size(), 4u);
        EXPECT_EQ(r.lines[3], "  done, read " + std::to_string(n) + " voxels");
        EXPECT_EQ(depth_fastest(g), expected);
    }
}

TEST(VtkFormat, LargeDataPartsReadByTokenAndByCharacter)
{
    // More voxels than one block holds; the first value of several digits
    // comes late, after whole blocks of one-digit values were placed.
    const int d = 130, w = 70, h = 140;
    const std::size_t n = static_cast<std::size_t>(d) * w * h;
    std::string tokens, packed;
    std::vector<std::uint8_t> expected;
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t v = scrambled(p) != 0;
        const bool wide = p > n - 1000 && p % 7 == 0;
        // First characters that alone would read the other way.
        tokens += wide ? (v ? "01" : "-0") : (v ? "1" : "0");
        tokens += p % 9 == 8 ? '\n' : ' ';
        packed += v ? '7' : '0';
        expected.push_back(v);
    }
    const std::string dims = std::to_string(d) + " " + std::to_string(w) + " " + std::to_string(h);
    for (const std::string& data : {tokens, packed}) {
        Voxels g;
        const Read r = read_vtk(g, ascii_file(dims, data));
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.lines.back(), "  done, read " + std::to_string(n) + " voxels");
        EXPECT_EQ(depth_fastest(g), expected);
    }
}

TEST(VtkFormat, RoundTripThroughVtkKeepsEverySetVoxelWhereItWas)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 5, 3, 7, scrambled);
    const Written w = write_vtk(g, dir);
    ASSERT_EQ(w.result, 1);
    const auto converted =
        run_program(python, {vtk_tool, "convert", w.path, (dir / "ascii.vtk").string()}, dir.path());
    ASSERT_EQ(converted.status, 0) << converted.output << converted.errors;
    Voxels back;
    const Read r = read_vtk(back, read_file(dir / "ascii.vtk"));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"VoxelFile::read_vtk", "d x h x w = [7 x 3 x 5]",
                                                 "Voxels::init(5, 3, 7, 0)", "  done, read 105 voxels"}));
    std::vector<std::uint8_t> expected = voxels_of(g);
    for (auto& v : expected) v = v != 0;
    EXPECT_EQ(voxels_of(back), expected);
}

TEST(VtkFormat, HeaderAndDataCases)
{
    const std::vector<std::uint8_t> cube{0, 1, 0, 1, 1, 1, 0, 0};
    const std::vector<std::string> accepted{"d x h x w = [2 x 2 x 2]", "Voxels::init(2, 2, 2, 0)",
                                            "  done, read 8 voxels"};
    const struct {
        const char* name;
        std::string bytes;
        int result;
        std::vector<std::string> lines;  // after "VoxelFile::read_vtk"
        std::vector<std::uint8_t> voxels;  // file order; empty: the grid is untouched
    } cases[] = {
        {"blanks between values", ascii_file("2 2 2", "0 1\t0\n1 \r\n1 1 0 0\n"), 1, accepted, cube},
        {"one run of digits", ascii_file("2 2 2", "01011100"), 1, accepted, cube},
        // As many tokens as voxels: one token each, clear when its digits are 0.
        {"one token per voxel", ascii_file("2 2 2", "0 12 00 7\n1000 255 0.0 -0e5\n"), 1, accepted, cube},
        {"tokens not numbers", ascii_file("2 2 2", "0 x 0 ab 1e0 -- 0 0"), 1, accepted, cube},
        {"first token clear, its first character not", ascii_file("2 2 2", "-0 1 0 1 1 1 0 0"), 1, accepted,
         cube},
        // Otherwise one character each, as always.
        {"more tokens than voxels", ascii_file("2 2 2", "0 1 0 1 1 1 0 0 12"), 1, accepted, cube},
        {"fewer tokens than voxels", ascii_file("2 2 2", "0 10 1 1 1 0 0"), 1, accepted, cube},
        {"tokens cut short", ascii_file("2 2 2", "0 12 0 1"), 0,
         {accepted[0], accepted[1], "  error: data ends after 5 of 8 voxels"},
         {0, 1, 1, 0, 1, 0, 0, 0}},
        {"any other character is set", ascii_file("2 2 2", "0a0-9.00 7 7 7"), 1, accepted, cube},
        {"short data", ascii_file("2 2 2", "0 1 0 1 1\n"), 0,
         {accepted[0], accepted[1], "  error: data ends after 5 of 8 voxels"},
         {0, 1, 0, 1, 1, 0, 0, 0}},
        {"empty input", "", 0, {}, {}},
        {"no vtk word", "# VTK DataFile Version 3.0\ntitle\nASCII\n", 0, {}, {}},
        // The keyword opens the third line, whatever the title says.
        {"binary keyword", "# vtk DataFile Version 3.0\nASCII data\nBINARY\nDIMENSIONS 2 2 2\n", 0,
         {"Error: only support for VTK ASCII for now"}, {}},
        {"title says binary", "# vtk DataFile Version 3.0\nBINARY title\nASCII\nDIMENSIONS 2 2 2\nLOOKUP_TABLE t\n01011100",
         1, accepted, cube},
        {"ends before the keyword", "# vtk DataFile Version 3.0\ntitle", 0,
         {"Error: only support for VTK ASCII for now"}, {}},
        {"no dimensions", "# vtk DataFile Version 3.0\ntitle\nASCII\nLOOKUP_TABLE default\n0000", 0,
         {"Error: no DIMENSIONS in the VTK header"}, {}},
        {"two dimensions", ascii_file("2 2", "01011100"), 0, {"Error: DIMENSIONS not followed by three integers"}, {}},
        {"no lookup table", "# vtk DataFile Version 3.0\ntitle\nASCII\nDIMENSIONS 2 2 2\n01011100", 0,
         {accepted[0], "Error: no LOOKUP_TABLE in the VTK header"}, {}},
        {"negative dimension", ascii_file("-1 2 2", "0"), 0,
         {"d x h x w = [-1 x 2 x 2]", "Voxels::init(2, 2, -1, 0)", "  Error: invalid grid dimensions [2 x 2 x -1]"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        fill_grid(g, 1, 1, 1, [](std::size_t) { return 9; });
        const Read r = read_vtk(g, c.bytes);
        EXPECT_EQ(r.result, c.result);
        std::vector<std::string> lines{"VoxelFile::read_vtk"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(r.lines, lines);
        if (!c.voxels.empty()) {
            EXPECT_EQ(depth_fastest(g), c.voxels);
        } else if (c.lines.empty() || c.lines.back().find("invalid grid") == std::string::npos) {
            EXPECT_EQ(g.size, 1);
            EXPECT_EQ(g.voxels[0], 9);
        }
    }
}

namespace {

// The rule for the data part, byte by byte: one voxel per non-blank character,
// and one per blank-separated token, clear when it has a digit and every digit
// before its first e or E is 0. The tokens hold when there are as many as
// voxels, otherwise the characters.
struct Reference {
    std::vector<std::uint8_t> voxels;  // file order, as many as were read
    std::size_t read = 0;
};

Reference read_by_rule(const std::string& data, std::size_t count)
{
    const std::string blanks = " \t\n\v\f\r";
    std::vector<std::uint8_t> chars, tokens;
    bool in_token = false, exponent = false, digit = false, nonzero = false;
    for (std::size_t i = 0; i <= data.size(); ++i) {
        const bool blank = i == data.size() || blanks.find(data[i]) != std::string::npos;
        if (blank) {
            if (in_token) tokens.push_back(nonzero || !digit);
            in_token = exponent = digit = nonzero = false;
            continue;
        }
        const char c = data[i];
        chars.push_back(c != '0');
        in_token = true;
        if (c == 'e' || c == 'E') exponent = true;
        if (!exponent && c >= '0' && c <= '9') {
            digit = true;
            nonzero = nonzero || c != '0';
        }
    }
    Reference r;
    r.voxels = tokens.size() == count ? tokens : chars;
    r.voxels.resize(std::min(r.voxels.size(), count));
    r.read = r.voxels.size();
    return r;
}

// Random tokens of 1 to 12 characters between runs of every blank, after a
// run of one-character tokens: how many tokens is asked, not how many voxels.
std::string random_data_part(std::mt19937& rng, std::size_t tokens)
{
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::string blanks = " \t\n\v\f\r", zeros = "000+-.eE", any = "0123456789+-.eEx";
    std::string s(pick(3), ' ');
    const std::size_t singles = pick(tokens / 2 + 1);
    for (std::size_t t = 0; t < tokens; ++t) {
        const std::size_t length = t < singles ? 1 : 1 + pick(12);
        // Half the tokens use only zeros, signs, dots and exponent marks.
        const std::string& from = pick(2) == 0 ? zeros : any;
        for (std::size_t c = 0; c < length; ++c) s += from[pick(from.size())];
        const std::size_t run = 1 + (pick(4) == 0 ? pick(3) : 0);
        for (std::size_t b = 0; b < run; ++b) s += blanks[pick(blanks.size())];
    }
    if (pick(2) == 0) s.pop_back();  // the last token ends the input
    return s;
}

} // namespace

TEST(VtkFormat, RandomDataPartsReadAsTheRuleSays)
{
    std::mt19937 rng(20261215);
    for (std::size_t shift = 0; shift < 64; ++shift) {
        const int d = 1 + static_cast<int>(rng() % 40), w = 1 + static_cast<int>(rng() % 20),
                  h = 1 + static_cast<int>(rng() % 20);
        const auto count = static_cast<std::size_t>(d) * w * h;
        // As many tokens as voxels, one more or one fewer, or few enough
        // that even the characters may fall short.
        const std::size_t tokens[] = {count, count + 1, count - 1, count / 8};
        const std::size_t n = tokens[rng() % 4];
        SCOPED_TRACE("shift " + std::to_string(shift) + ", " + std::to_string(n) + " tokens for " +
                     std::to_string(count) + " voxels");
        const std::string data = random_data_part(rng, n);
        const Reference want = read_by_rule(data, count);
        // A longer title moves the data part across every offset of the
        // blocks it is read in.
        const std::string dims = std::to_string(d) + " " + std::to_string(w) + " " + std::to_string(h);
        const std::string file = "# vtk DataFile Version 3.0\ntitle" + std::string(shift, '_') +
                                 "\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + dims +
                                 "\nLOOKUP_TABLE default\n" + data;
        Voxels g;
        const Read r = read_vtk(g, file);
        const std::string total = std::to_string(count);
        EXPECT_EQ(r.result, want.read == count ? 1 : 0);
        EXPECT_EQ(r.lines.back(), want.read == count ? "  done, read " + total + " voxels"
                                                     : "  error: data ends after " + std::to_string(want.read) +
                                                           " of " + total + " voxels");
        std::vector<std::uint8_t> expected = want.voxels;
        expected.resize(count, 0);
        EXPECT_EQ(depth_fastest(g), expected);
    }
}

TEST(VtkFormat, ShortDataTouchesOnlyTheVoxelsItReached)
{
    // Each slice of 64 x 64 is a page of its own; three values reach three
    // slices, and the slices after them must stay untouched.
    Voxels g;
    const Read r = read_vtk(g, ascii_file("16384 64 64", "0 1 1"));
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(g.size, 64 * 64 * 16384);
    EXPECT_EQ(r.lines.back(), "  error: data ends after 3 of 67108864 voxels");
    EXPECT_EQ(g.voxels[0], 0);
    EXPECT_EQ(g.voxels[static_cast<std::size_t>(g.wxh)], 1);
    EXPECT_EQ(g.voxels[2 * static_cast<std::size_t>(g.wxh)], 1);
    const std::size_t pages = static_cast<std::size_t>(g.size) / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_LT(resident_pages(g), pages / 8);
}

TEST(VtkFormat, ShortDataTakesAPageNotAHugePagePerSlice)
{
    // Each of 256 values lands in a slice of its own (16 pages each), from
    // bytes whose size is known at once or from a pipe that has to be read.
    std::string data;
    for (int v = 0; v < 256; ++v) data += "1 ";
    const std::string file = ascii_file("256 256 256", data);
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "memory");
        Voxels g;
        PipeBuffer buffer(file);
        VoxelFile f(&g, "in");
        if (pipe)
            f.in = std::make_unique<std::istream>(&buffer);
        else
            f.open_memory_for_reading(file);
        CoutCapture out;
        EXPECT_EQ(f.read_with_extension("in", "vtk"), 0);
        EXPECT_EQ(out.lines().back(), "  error: data ends after 256 of 16777216 voxels");
        ASSERT_EQ(g.size, 256 * 256 * 256);
        EXPECT_LE(resident_pages(g), 256u);
        for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(g.voxels[i * static_cast<std::size_t>(g.wxh)], 1) << i;
    }
}

TEST(VtkFormat, StopsReadingOnceTheRestCannotMatter)
{
    // After the header, an endless repeat of a pattern: once there are more
    // tokens than voxels and every voxel has its character, the reader must
    // stop (by then the characters rule).
    struct Endless : std::streambuf {
        Endless(std::string head_, const std::string& pattern) : head(std::move(head_))
        {
            while (body.size() < 4096) body += pattern;
            setg(head.data(), head.data(), head.data() + head.size());
        }
        int_type underflow() override
        {
            setg(body.data(), body.data(), body.data() + body.size());
            return traits_type::to_int_type(body[0]);
        }
        std::string head;
        std::string body;
    };
    for (const std::string pattern : {"1 ", "12 ", "0 "}) {
        Endless buffer(ascii_file("2 3 4", ""), pattern);
        Voxels g;
        VoxelFile f(&g, "in");
        f.in = std::make_unique<std::istream>(&buffer);
        CoutCapture out;
        EXPECT_EQ(f.read_with_extension("in", "vtk"), 1) << pattern;
        EXPECT_EQ(out.lines().back(), "  done, read 24 voxels") << pattern;
        EXPECT_EQ(voxels_of(g), std::vector<std::uint8_t>(24, pattern[0] == '0' ? 0 : 1)) << pattern;
    }
}

TEST(VtkFormat, FailedWriteIsReported)
{
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    Voxels g;
    fill_grid(g, 2, 3, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    const Written w = write_to_full_device(g, VoxelFile::FILETYPE_VTK);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(/dev/full)", "VoxelFile::write_vtk",
                                                     "Error writing [/dev/full]"}));
}
