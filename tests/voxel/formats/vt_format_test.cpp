// The vt format (read and write) and the "#voxel" reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/VoxelRef.h"
#include "voxel/Voxels.h"
#include "voxel/formats/voxel_io.h"

using testing_support::CoutCapture;
using testing_support::CountingRef;
using testing_support::bytes;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

using Lines = std::vector<std::string>;

// Copies exactly g.size bytes of the voxel array into a string, so whole grids compare in one
// EXPECT_EQ and a mismatch prints both grids.
std::string voxels_of(const Voxels& g)
{
    return std::string(reinterpret_cast<const char*>(g.voxels.data()), static_cast<std::size_t>(g.size));
}

// Sized by the types array itself, so a grid without types gives an empty string.
std::string types_of(const Voxels& g)
{
    return std::string(reinterpret_cast<const char*>(g.types.data()), g.types.size());
}

// Attaches a types array the way a caller may: one byte per voxel.
void attach_types(Voxels& g, const std::string& types)
{
    // The array is sized from g.size, so the grid must be initialised first, and types may be no
    // longer than the grid because the loop writes one byte per character of types.
    g.types = platform::HeapArray(static_cast<std::size_t>(g.size));
    for (std::size_t i = 0; i < types.size(); ++i) g.types[i] = static_cast<std::uint8_t>(types[i]);
}

// The outcome of one read: the reader's return value, every line it printed, whether the VoxelFile
// still holds its input afterwards, and how many updates the counter saw on the grid.
struct ReadRun {
    int result = -1;
    Lines lines;
    bool input_held = false;
    int announcements = 0;
};

// Runs one reader on bytes held in memory.
ReadRun run_reader(Voxels& g, const std::string& input, int (VoxelFile::*reader)())
{
    // The counter is attached before the VoxelFile exists, so every update announced during the
    // read is counted.
    CountingRef counter(&g);
    VoxelFile f(&g, "memory");
    f.init_flag = 0;
    // The reader takes its bytes from the string, so no file is involved and any byte sequence can
    // be tested.
    f.open_memory_for_reading(input);
    ReadRun r;
    {
        CoutCapture out;
        r.result = (f.*reader)();
        r.lines = out.lines();
    }
    // Checked after the reader returns. In the refused-header cases, a wrong first line drops the
    // input, while a later header error keeps it.
    r.input_held = f.in != nullptr;
    r.announcements = counter.updates;
    return r;
}

// A 256 x 4 x 1 grid: row 0 holds every byte value once (0 to 255), row 1
// is all 1 (a stretch longer than one run), rows 2 and 3 are clear.
void every_value_grid(Voxels& g)
{
    {
        CoutCapture quiet;
        // Width 256, height 4, depth 1: 1024 voxels. The capture swallows the line init prints.
        g.init(256, 4, 1, 0);
    }
    for (int k = 0; k < 256; ++k) g.voxels[k] = static_cast<std::uint8_t>(k);
    for (int k = 256; k < 512; ++k) g.voxels[k] = 1;
}

// Types for the grid above: row 0 holds every byte (top bit included), the
// rest alternates 0x05 and 0x85, one run of the low seven bits 5.
std::string every_type_bytes()
{
    std::string t(1024, '\0');
    for (int i = 0; i < 256; ++i) t[i] = static_cast<char>(i);
    // All 768 voxels after row 0 share the low seven bits 5, so the type section writes them as
    // runs of 255, 255, 255 and 3.
    for (int i = 256; i < 1024; ++i) t[i] = static_cast<char>(i % 2 ? 0x85 : 0x05);
    return t;
}

// The value runs the writer makes for every_value_grid.
std::string every_value_runs()
{
    std::string r;
    // Value v is written as the byte (1 - v) mod 256, so 0 gives 1, 1 gives 0 and 2 gives 255.
    // Each voxel of row 0 differs from the next, so each takes its own run of length 1.
    for (int v = 0; v < 256; ++v) r += bytes({(1 - v) & 0xFF, 1});
    // Row 1's 256 ones give (0, 255)(0, 1), and the 512 zeros of rows 2 and 3 give (1, 255)(1,
    // 255)(1, 2). That makes 512 + 10 = 522 bytes.
    return r + bytes({0, 255, 0, 1, 1, 255, 1, 255, 1, 2});
}

struct WriteRun {
    int result = -1;
    Lines lines;
    std::string file;
};

// Writes g as vt through the write dispatch into dir.
WriteRun write_vt_file(Voxels& g, const ScratchDir& dir)
{
    // The name has no extension; the writer adds .vt, as the read of model.vt below shows.
    VoxelFile f(&g, (dir / "model").string());
    WriteRun w;
    CoutCapture out;
    // EXPECT rather than ASSERT, so a failed open is reported and the write is still attempted.
    EXPECT_EQ(f.open_for_writing(VoxelFile::FILETYPE_VT), 1);
    w.result = f.write_file();
    w.lines = out.lines();
    w.file = read_file(dir / "model.vt");
    return w;
}

// Reads dir/model.vt the way the merge command opens an input named *.vt.
ReadRun read_vt_file(Voxels& g, const ScratchDir& dir)
{
    VoxelFile f(&g, (dir / "model").string());
    f.init_flag = 0;
    ReadRun r;
    CoutCapture out;
    EXPECT_EQ(f.open_for_reading(VoxelFile::FILETYPE_VT), 1);
    // The extension is passed in upper case, and the expected vt lines in the tests show it still
    // reaches the vt reader.
    r.result = f.read_with_extension("model", "VT");
    r.lines = out.lines();
    r.input_held = f.in != nullptr;
    return r;
}

// Depth, height and width, in that order: the reader prints them as d x h x w = [1 x 4 x 256].
const std::string every_value_header = "#vt\n1\n4\n256\n";

} // namespace

TEST(VtFormat, RoundTripOfEveryByteValueWithoutTypes)
{
    ScratchDir dir;
    Voxels g;
    every_value_grid(g);
    const WriteRun w = write_vt_file(g, dir);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines, (Lines{"VoxelFile::write_file(" + (dir / "model.vt").string() + ")",
                              "  wrote 1024 voxels, in 522 bytes, types in 0 bytes"}));
    // Without a types array the file ends after the value runs, with no type section at all.
    EXPECT_EQ(w.file, every_value_header + every_value_runs());

    Voxels back;
    const ReadRun r = read_vt_file(back, dir);
    EXPECT_EQ(r.result, 1);
    // N counts the voxels of value 1 only: one in row 0, all of row 1.
    EXPECT_EQ(r.lines, (Lines{"d x h x w = [1 x 4 x 256]", "Voxels::init(256, 4, 1, 0)", "  read 257 voxels, 0 types"}));
    EXPECT_EQ(voxels_of(back), voxels_of(g));
    // No types array is created when the grid has none.
    EXPECT_TRUE(back.types.empty());
}

TEST(VtFormat, RoundTripWithTypesKeepsTheReadersTopBits)
{
    ScratchDir dir;
    Voxels g;
    every_value_grid(g);
    const std::string types = every_type_bytes();
    attach_types(g, types);
    const WriteRun w = write_vt_file(g, dir);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines.back(), "  wrote 1024 voxels, in 522 bytes, types in 520 bytes");
    std::string type_runs;
    // Type bytes are written as their low seven bits and are not inverted like values. Bytes i and
    // i + 128 of row 0 give the same run byte but stay separate runs because they are not
    // neighbours. 256 runs of 2 bytes plus the 8 below make 520.
    for (int i = 0; i < 256; ++i) type_runs += bytes({i & 0x7F, 1});
    type_runs += bytes({5, 255, 5, 255, 5, 255, 5, 3});
    EXPECT_EQ(w.file, every_value_header + every_value_runs() + type_runs);
    // The writer masks types only in the bytes it writes. The caller's array must keep its top
    // bits.
    EXPECT_EQ(types_of(g), types) << "writing changed the types";

    // The reading grid has a types array with the top bit set at even voxels:
    // the top bits stay, the low seven bits come from the file.
    Voxels back;
    {
        CoutCapture quiet;
        back.init(256, 4, 1, 0);
    }
    std::string marks(1024, '\0');
    // Top bit at even voxels only, so both a set and a clear top bit are checked against every
    // type value.
    for (int i = 0; i < 1024; i += 2) marks[i] = static_cast<char>(0x80);
    attach_types(back, marks);
    const ReadRun r = read_vt_file(back, dir);
    EXPECT_EQ(r.result, 1);
    // T: the type runs of byte 0 (voxels 0 and 128).
    EXPECT_EQ(r.lines, (Lines{"d x h x w = [1 x 4 x 256]", "Voxels::init(256, 4, 1, 0)", "  read 257 voxels, 2 types"}));
    EXPECT_EQ(voxels_of(back), voxels_of(g));
    std::string expected(1024, '\0');
    // Each voxel keeps the top bit of the reading grid and takes the low seven bits written from
    // the source types.
    for (int i = 0; i < 1024; ++i) expected[i] = static_cast<char>((marks[i] & 0x80) | (types[i] & 0x7F));
    EXPECT_EQ(types_of(back), expected);

    // Without a types array the section is read, checked and counted.
    Voxels plain;
    const ReadRun p = read_vt_file(plain, dir);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.lines.back(), "  read 257 voxels, 2 types");
    EXPECT_EQ(voxels_of(plain), voxels_of(g));
    // The type section is still consumed and checked, but nothing is stored without an array.
    EXPECT_TRUE(plain.types.empty());
}

TEST(VtFormat, SmallValuesGiveTheInvertedRunBytes)
{
    ScratchDir dir;
    Voxels g;
    {
        CoutCapture quiet;
        g.init(3, 1, 1, 0);
    }
    g.voxels[1] = 1;
    g.voxels[2] = 2;
    // Value 0 becomes byte 1, value 1 becomes byte 0 and value 2 becomes byte 255, each in a run
    // of length 1.
    EXPECT_EQ(write_vt_file(g, dir).file, "#vt\n1\n1\n3\n" + bytes({1, 1, 0, 1, 255, 1}));
}

// Stretches at and around multiples of 255 in both sections, one inside the
// grid and one at its end: the values 4 then 0, the types 0x83 then 0x05.
TEST(VtFormat, RunsEndAtAValueChangeOrAt255)
{
    struct Case {
        int stretch;
        std::string value_runs, type_runs;
    };
    const Case cases[] = {
        {255, bytes({253, 255, 1, 255}), bytes({3, 255, 5, 255})},
        {256, bytes({253, 255, 253, 1, 1, 255, 1, 1}), bytes({3, 255, 3, 1, 5, 255, 5, 1})},
        {510, bytes({253, 255, 253, 255, 1, 255, 1, 255}), bytes({3, 255, 3, 255, 5, 255, 5, 255})},
        {511, bytes({253, 255, 253, 255, 253, 1, 1, 255, 1, 255, 1, 1}),
         bytes({3, 255, 3, 255, 3, 1, 5, 255, 5, 255, 5, 1})},
        {765, bytes({253, 255, 253, 255, 253, 255, 1, 255, 1, 255, 1, 255}),
         bytes({3, 255, 3, 255, 3, 255, 5, 255, 5, 255, 5, 255})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stretch);
        ScratchDir dir;
        Voxels g;
        // The first stretch holds value 4, written as byte 253 = (1 - 4) mod 256, and type 0x83,
        // written as 3. The second holds value 0 (byte 1) and type 5.
        const int n = 2 * c.stretch;
        {
            CoutCapture quiet;
            g.init(n, 1, 1, 0);
        }
        std::fill_n(g.voxels.data(), c.stretch, 4);
        // The type stretches match the value stretches, so both sections must split at the same
        // multiples of 255.
        attach_types(g, std::string(static_cast<std::size_t>(c.stretch), '\x83') +
                            std::string(static_cast<std::size_t>(c.stretch), '\x05'));
        const WriteRun w = write_vt_file(g, dir);
        EXPECT_EQ(w.result, 1);
        EXPECT_EQ(w.file, "#vt\n1\n1\n" + std::to_string(n) + "\n" + c.value_runs + c.type_runs);
        EXPECT_EQ(w.lines.back(), "  wrote " + std::to_string(n) + " voxels, in " +
                                      std::to_string(c.value_runs.size()) + " bytes, types in " +
                                      std::to_string(c.type_runs.size()) + " bytes");
    }
}

TEST(VtFormat, TypeRunAddsToTheStoredTopBit)
{
    struct Case {
        int stored, run_byte, expected;
    };
    // The result is (stored & 0x80) + run byte, taken mod 256. For example, 0x83 over run byte
    // 0x85 gives 0x80 + 0x85 = 0x105, stored as 0x05, so two top bits cancel. 0xFF over 0 keeps
    // only 0x80.
    const Case cases[] = {
        {0x83, 5, 0x85}, {0x03, 5, 0x05}, {0x83, 0x85, 0x05}, {0x03, 0x85, 0x85}, {0xFF, 0, 0x80}, {0x7F, 0x7F, 0x7F},
    };
    const int n = static_cast<int>(std::size(cases));
    Voxels g;
    {
        CoutCapture quiet;
        g.init(n, 1, 1, 0);
    }
    // The header is on one line. One value run of byte 1 (value 0) covers all six voxels, then one
    // type run of length 1 per case.
    std::string stored, file = "#vt 1 1 " + std::to_string(n) + "\n" + bytes({1, n});
    for (const Case& c : cases) {
        stored.push_back(static_cast<char>(c.stored));
        file += bytes({c.run_byte, 1});
    }
    attach_types(g, stored);
    const ReadRun r = run_reader(g, file, &VoxelFile::read_vt);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.lines.back(), "  read 0 voxels, 1 types");
    // The single "1 types" comes from the one case whose run byte is 0.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(g.types[i], cases[i].expected) << cases[i].run_byte << " over " << cases[i].stored;
}

TEST(VtFormat, KerdalFileGivenToTheVtReader)
{
    ScratchDir dir;
    Voxels g;
    every_value_grid(g);
    {
        VoxelFile f(&g, (dir / "a").string());
        CoutCapture quiet;
        ASSERT_EQ(f.open_for_writing(VoxelFile::FILETYPE_KERDAL), 1);
        ASSERT_EQ(f.write_file(), 1);
    }
    Voxels target;
    VoxelFile f(&target, (dir / "a").string());
    CoutCapture out;
    ASSERT_EQ(f.open_for_reading(VoxelFile::FILETYPE_KERDAL), 1);
    // The extension in the name picks the vt reader even though the file was opened as kerdal. The
    // reader refuses at the first line, drops its input and leaves the grid unsized.
    EXPECT_EQ(f.read_file("a.vt"), 0);
    EXPECT_EQ(out.lines(),
              (Lines{"  filename: [a], extension: [vt]", "Error: first line reads [#kerdal] instead of [#vt]"}));
    EXPECT_FALSE(f.in);
    EXPECT_EQ(target.size, 0);
}

// Headers: numbers on one line or several; only the byte after the width is
// skipped. Each file is followed by the runs (0, 3) and (1, 3).
TEST(VtFormat, HeaderLayouts)
{
    struct Case {
        const char* name;
        std::string header;
        int result;
        Lines lines;
        std::string voxels;
    };
    // A header of 2 1 3 is depth 2, height 1, width 3, so init gets (3, 1, 2): six voxels.
    const Lines read_ok{"d x h x w = [2 x 1 x 3]", "Voxels::init(3, 1, 2, 0)", "  read 3 voxels, 0 types"};
    // The runs (0, 3)(1, 3) decode as three voxels of value 1, then three of value 0; "read 3"
    // counts the ones.
    const std::string ones = bytes({1, 1, 1, 0, 0, 0});
    const Case cases[] = {
        {"several lines", "#vt\n2\n1\n3\n", 1, read_ok, ones},
        {"one line", "#vt 2 1 3\n", 1, read_ok, ones},
        {"tabs, blank lines and a blank after the width", "#vt\t2 \n\n 1\r\n3 ", 1, read_ok, ones},
        // The LF after the CR is taken as a run byte: (10, 0) stores nothing,
        // (3, 1) stores 254 once, then (3) has no length.
        {"CR LF after the width",
         "#vt 2 1 3\r\n",
         0,
         {"d x h x w = [2 x 1 x 3]", "Voxels::init(3, 1, 2, 0)", "  error: data ends after 1 of 6 voxels"},
         bytes({254, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        // The same four run bytes follow every header, so any change in what is read comes from
        // the bytes the header reader consumed.
        const ReadRun r = run_reader(g, c.header + bytes({0, 3, 1, 3}), &VoxelFile::read_vt);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(voxels_of(g), c.voxels);
    }
}

// Headers that cannot be used: nothing is sized.
TEST(VtFormat, RefusedHeaders)
{
    struct Case {
        std::string input;
        Lines lines;
        bool input_held;
    };
    // A first line other than #vt drops the input. Numbers that are missing, not numeric or too
    // large stop before sizing. Negative or oversized dimensions reach init, which prints them,
    // before the grid is refused.
    const Case cases[] = {
        {"", {"Error: first line reads [] instead of [#vt]"}, false},
        {"#VT 1 1 1\n", {"Error: first line reads [#VT] instead of [#vt]"}, false},
        {"#kerdal 2\n", {"Error: first line reads [#kerdal] instead of [#vt]"}, false},
        {"#vt\n2\n1\n", {"  error reading header"}, true},
        {"#vt 2 x 3\n", {"  error reading header"}, true},
        {"#vt 99999999999 1 1\n", {"  error reading header"}, true},
        {"#vt -1 2 3\n",
         {"d x h x w = [-1 x 2 x 3]", "Voxels::init(3, 2, -1, 0)", "  Error: invalid grid dimensions [3 x 2 x -1]"},
         true},
        {"#vt 1 65536 65536\n",
         {"d x h x w = [1 x 65536 x 65536]", "Voxels::init(65536, 65536, 1, 0)",
          "  Error: invalid grid dimensions [65536 x 65536 x 1]"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Voxels g;
        const ReadRun r = run_reader(g, c.input, &VoxelFile::read_vt);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.lines, c.lines);
        // Only the first-line refusals release the input.
        EXPECT_EQ(r.input_held, c.input_held);
        EXPECT_EQ(g.size, 0);
    }
}

// Data of a 4-voxel grid: both sections must cover the grid exactly; the
// type section may be absent.
TEST(VtFormat, DataSections)
{
    struct Case {
        const char* name;
        std::string data;
        int result;
        std::string last_line;
        std::string voxels;
        int announcements;
    };
    // Each run of byte 0 stores value 1 and byte 1 stores value 0; byte 255 is value 2. A failed
    // read leaves the runs already stored in place and announces once, while a complete read
    // announces twice. Bytes after the type section are left unread.
    const Case cases[] = {
        {"no data", "", 0, "  error: data ends after 0 of 4 voxels", bytes({0, 0, 0, 0}), 1},
        {"values end early", bytes({0, 2}), 0, "  error: data ends after 2 of 4 voxels", bytes({1, 1, 0, 0}), 1},
        {"run byte without length", bytes({0, 2, 1}), 0, "  error: data ends after 2 of 4 voxels",
         bytes({1, 1, 0, 0}), 1},
        {"first run past the end", bytes({0, 5}), 0, "  error: run passes the end of the grid at voxel 0",
         bytes({0, 0, 0, 0}), 1},
        {"later run past the end", bytes({0, 3, 1, 2}), 0, "  error: run passes the end of the grid at voxel 3",
         bytes({1, 1, 1, 0}), 1},
        {"values only", bytes({0, 0, 0, 3, 255, 1}), 1, "  read 3 voxels, 0 types", bytes({1, 1, 1, 2}), 2},
        {"type section of one byte", bytes({0, 4, 3}), 0, "  error: data ends after 0 of 4 voxels",
         bytes({1, 1, 1, 1}), 1},
        {"type section ends early", bytes({0, 4, 3, 2}), 0, "  error: data ends after 2 of 4 voxels",
         bytes({1, 1, 1, 1}), 1},
        {"type run past the end", bytes({0, 4, 3, 2, 0, 3}), 0, "  error: run passes the end of the grid at voxel 2",
         bytes({1, 1, 1, 1}), 1},
        {"both sections, bytes after them unread", bytes({0, 4, 0, 1, 3, 3, 9, 9}), 1, "  read 4 voxels, 1 types",
         bytes({1, 1, 1, 1}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        const ReadRun r = run_reader(g, "#vt 1 1 4\n" + c.data, &VoxelFile::read_vt);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.lines, (Lines{"d x h x w = [1 x 1 x 4]", "Voxels::init(4, 1, 1, 0)", c.last_line}));
        EXPECT_EQ(voxels_of(g), c.voxels);
        // The count separates a read that reached the end from one that stopped with an error.
        EXPECT_EQ(r.announcements, c.announcements);
    }

    // A grid of no voxels is complete without any data.
    Voxels empty;
    // With zero voxels both sections are complete before any byte is read, so no data is needed.
    const ReadRun r = run_reader(empty, "#vt 0 0 0\n", &VoxelFile::read_vt);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.lines, (Lines{"d x h x w = [0 x 0 x 0]", "Voxels::init(0, 0, 0, 0)", "  read 0 voxels, 0 types"}));

    // The input ends with the width: not even the line end is there.
    Voxels cut;
    // The header is still accepted and the grid sized; the read only fails when the value runs are
    // missing.
    const ReadRun c = run_reader(cut, "#vt 1 1 4", &VoxelFile::read_vt);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.lines.back(), "  error: data ends after 0 of 4 voxels");
}

TEST(VtFormat, FailedWriteIsReported)
{
    Voxels g;
    every_value_grid(g);
    VoxelFile f(&g, "full");
    // The name and output are set directly, bypassing open_for_writing, so write_vt runs against a
    // device whose writes fail for lack of space.
    f.filename = "/dev/full";
    f.out = std::make_unique<OutputFile>("/dev/full", OutputFile::Create::in_place);
    ASSERT_TRUE(f.out->is_open());
    CoutCapture out;
    // The failure shows in the return value 0 and a single error line.
    EXPECT_EQ(f.write_vt(), 0);
    EXPECT_EQ(out.lines(), Lines{"Error writing [/dev/full]"});
}

// "#voxel": any labels, any one-character separators, white space anywhere.
TEST(VoxelFormat, HeaderLabelsAndSeparators)
{
    const char* headers[] = {
        "#voxel bbox [0,1.5][-2,2][0.25,1e-07] dim [2,1,3] type uchar\n",
        "#voxel box (0;1.5)(-2;2)(0.25;1e-07) size (2;1;3) kind uchar\n",
        "#voxel\nbbox [ 0 , 1.5 ]\t[-2 ,2] [0.25,\n1e-07]\ndim\n[2 ,1, 3 ]\ntype uchar\n",
        "#voxel a x0y1.5zz-2y2zz.25y1e-7z b x2y1y3z c uchar ",
    };
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        Voxels g;
        {
            CoutCapture quiet;
            g.init(3, 1, 2, 0);
        }
        attach_types(g, std::string(6, '\x09'));
        // #voxel runs are not inverted: (0, 2)(7, 3)(0, 1) stores 0, 0, 7, 7, 7, 0. The types set
        // to 0x09 beforehand are overwritten, 1 where the voxel is nonzero and 0 elsewhere.
        const ReadRun r = run_reader(g, header + bytes({0, 2, 7, 3, 0, 1}), &VoxelFile::read_voxel);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.lines, (Lines{"bbox [0,1.5][-2,2][0.25, 1e-07]", "dim [2,1,3]", "type uchar",
                                  "Voxels::init(3, 1, 2, 0)", "  read 3 voxels"}));
        EXPECT_EQ(voxels_of(g), bytes({0, 0, 7, 7, 7, 0}));
        EXPECT_EQ(types_of(g), bytes({0, 0, 1, 1, 1, 0}));
        EXPECT_EQ(r.announcements, 2);
    }
}

TEST(VoxelFormat, DataAndRefusals)
{
    const std::string header = "#voxel bbox [0,1][0,1][0,1] dim [1,4,4] type t\n";
    // The printed bbox has a space before the last number, so the expected lines keep it.
    const Lines head{"bbox [0,1][0,1][0, 1]", "dim [1,4,4]", "type t", "Voxels::init(4, 4, 1, 0)"};
    auto with = [](Lines lines, const std::string& last) {
        lines.push_back(last);
        return lines;
    };
    struct Case {
        std::string input;
        int result;
        Lines lines;
    };
    // The count printed is the number of voxels from runs of byte 0: 10 in the first case, none in
    // the second, where a length-0 run stores nothing and byte 1 covers all 16. The two bytes
    // after the grid are left unread. A header cut off after "type", a non-numeric bound or only
    // two dimensions stops before sizing.
    const Case cases[] = {
        {header + bytes({0, 10, 1, 6}), 1, with(head, "  read 10 voxels")},
        {header + bytes({5, 0, 1, 16, 9, 9}), 1, with(head, "  read 0 voxels")},
        {header, 0, with(head, "  error: data ends after 0 of 16 voxels")},
        {header + bytes({0, 10, 1}), 0, with(head, "  error: data ends after 10 of 16 voxels")},
        {header + bytes({0, 10, 1, 7}), 0, with(head, "  error: run passes the end of the grid at voxel 10")},
        {"#vt 1 1 1\n", 0, {"Error: first line reads [#vt] instead of [#voxel]"}},
        {"", 0, {"Error: first line reads [] instead of [#voxel]"}},
        {"#voxel bbox [0,1][0,1][0,1] dim [1,4,4] type", 0, {"  error reading header"}},
        {"#voxel bbox [0,x][0,1][0,1] dim [1,4,4] type t\n", 0, {"  error reading header"}},
        {"#voxel bbox [0,1][0,1][0,1] dim [1,4] type t\n", 0, {"  error reading header"}},
        {"#voxel bbox [0,1][0,1][0,1] dim [1,-4,4] type t\n",
         0,
         {"bbox [0,1][0,1][0, 1]", "dim [1,-4,4]", "type t", "Voxels::init(4, -4, 1, 0)",
          "  Error: invalid grid dimensions [4 x -4 x 1]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Voxels g;
        const ReadRun r = run_reader(g, c.input, &VoxelFile::read_voxel);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.lines, c.lines);
    }
}
