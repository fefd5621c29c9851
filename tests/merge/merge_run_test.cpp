// The merge run end to end: the built program on models written here, its
// console lines, its exit status and the file it writes, byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "merge/program.h"
#include "platform/byte_io.h"
#include "platform/test_seams.h"
#include "platform/platform_info.h"
#include "tests/merge/expected_console.h"
#include "tests/support/test_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

namespace {

using namespace testing_support;
using namespace expected_console;
using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;


struct Model {
    int w, h, d;
    Bytes v;
};

// Every first input carries this placement; the output keeps it.
constexpr double translate_x = 1.5, translate_y = -2, translate_z = 0.25, scale = 0.5;
const std::string placement = "translate 1.5 -2 0.25\nscale 0.5\n";

// Writes m as base.kerdal through the project's writer (version 2).
void write_model(const fs::path& dir, const std::string& base, const Model& m)
{
    CoutCapture quiet;
    Voxels grid(m.w, m.h, m.d, 0);
    std::copy(m.v.begin(), m.v.end(), grid.voxels.data());
    grid.translate = Vector(translate_x, translate_y, translate_z);
    grid.scale = scale;
    VoxelFile file(&grid, (dir / base).string());
    file.version = 2;
    ASSERT_EQ(file.open_for_writing(VoxelFile::FILETYPE_KERDAL), 1);
    ASSERT_EQ(file.write_file(), 1);
}

std::string header(const Model& m)
{
    return "#kerdal 2\n# " + std::string(VoxelFile::default_comment) + "\ndim " + std::to_string(m.d) + " " +
           std::to_string(m.h) + " " + std::to_string(m.w) + "\n" + placement + "data\n";
}

using Stretches = std::vector<std::pair<unsigned char, std::size_t>>;

// (value, length) runs of at most 255 for voxels given as stretches of equal
// values in storage order.
std::string kerdal_runs(const Stretches& stretches)
{
    std::string out;
    for (std::size_t s = 0; s < stretches.size();) {
        const unsigned char value = stretches[s].first;
        std::size_t n = 0;
        for (; s < stretches.size() && stretches[s].first == value; ++s) n += stretches[s].second;
        for (; n > 0; n -= std::min<std::size_t>(n, 255)) {
            out += static_cast<char>(value);
            out += static_cast<char>(std::min<std::size_t>(n, 255));
        }
    }
    return out;
}

// The kerdal version 2 file of m: header, then its runs.
std::string kerdal_file(const Model& m)
{
    Stretches stretches;
    for (unsigned char v : m.v) stretches.emplace_back(v, 1);
    return header(m) + kerdal_runs(stretches);
}

std::string txt_file(const Model& m)
{
    std::string out = header(m);
    for (std::size_t i = 0; i < m.v.size(); ++i) {
        out += std::to_string(m.v[i]);
        if ((i + 1) % static_cast<std::size_t>(m.w) == 0) out += '\n';
    }
    return out;
}

std::size_t set_count(const Model& m)
{
    return static_cast<std::size_t>(std::count_if(m.v.begin(), m.v.end(), [](unsigned char c) { return c != 0; }));
}

std::string dims(const Model& m)
{
    return std::to_string(m.w) + " x " + std::to_string(m.h) + " x " + std::to_string(m.d);
}


// The settings echo of a run without maps.
Lines settings(const std::string& output = "merged.kerdal", int overlap = 1)
{
    return {"Writing merged voxels to [" + output + "]",
            "  when both a voxel is set in both input files, set it to: " + std::to_string(overlap), "",
            "mapping 0: ", "mapping 1: "};
}

Lines file_lines(int number, int version, const std::string& dimensions)
{
    return {"file " + std::to_string(number) + " version: " + std::to_string(version),
            "       dimensions (w x h x d): " + dimensions, ""};
}

// Lines of opening and reading input `number` named base.kerdal, holding m.
Lines read_lines(int number, const std::string& base, const Model& m)
{
    std::array<bool, 256> seen{};
    for (unsigned char v : m.v) seen[v] = true;
    std::string values;
    for (int v = 0; v < 256; ++v)
        if (seen[v]) values += std::to_string(v) + " ";
    return Lines{"  filename: [" + base + "], extension: [kerdal]",
                 "reading kerdal version 2",
                 "  unrecognized keyword [#], skipping",
                 "Voxels::init(" + std::to_string(m.w) + ", " + std::to_string(m.h) + ", " + std::to_string(m.d) +
                     ", 0)",
                 "  read " + std::to_string(set_count(m)) + " voxels",
                 "  voxel values seen: " + values} +
           file_lines(number, 2, dims(m));
}

Lines wrote_kerdal(const std::string& name, const Model& m)
{
    const std::string file = kerdal_file(m);
    return {"  output filetype: kerdal", "VoxelFile::write_file(" + name + ")",
            "Wrote " + std::to_string(set_count(m)) + " set voxels out of " + std::to_string(m.v.size()) + ", in " +
                std::to_string(file.size() - header(m).size()) + " bytes"};
}

struct Run {
    int status;
    Lines lines;
};

Run run_in(const ScratchDir& dir, const std::vector<std::string>& args)
{
    const auto r = run_program(KERDAL_MERGE_EXE, args, dir.path());
    EXPECT_EQ(r.errors, "") << "nothing goes to standard error";
    return {r.status, split_lines(mask_timer_seconds(r.output))};
}

// Writes first and second as a.kerdal and b.kerdal and merges them with options.
Run merge_in(const ScratchDir& dir, const Model& first, const Model& second, const std::vector<std::string>& options)
{
    write_model(dir.path(), "a", first);
    write_model(dir.path(), "b", second);
    std::vector<std::string> args = {"a.kerdal", "b.kerdal"};
    args.insert(args.end(), options.begin(), options.end());
    return run_in(dir, args);
}

// Two 3 x 2 x 1 models covering every (a, b) case: clear/clear, clear/set,
// set/clear, set/set.
const Model first = {3, 2, 1, {0, 0, 5, 5, 1, 2}};
const Model second = {3, 2, 1, {0, 7, 0, 7, 1, 0}};

TEST(MergeRun, MergesAndWritesAcrossOptions)
{
    struct Case {
        std::vector<std::string> options;
        Lines echo;      // parse_args' lines and the settings echo
        Lines merging;   // the merge's own lines
        Bytes merged;
    };
    const Case cases[] = {
        {{}, settings(), {"Voxels::merge"}, {0, 7, 5, 1, 1, 2}},
        {{"-ov", "300"},
         Lines{"  overlapping values to be set to [44]"} + settings("merged.kerdal", 44),
         {"Voxels::merge"},
         {0, 7, 5, 44, 44, 2}},
        {{"-ov", "0"},  // clears what both inputs set
         Lines{"  overlapping values to be set to [0]"} + settings("merged.kerdal", 0),
         {"Voxels::merge"},
         {0, 7, 5, 0, 0, 2}},
        // Values set in one model go through its map; mapped values keep their low 8 bits.
        {{"-map", "5:300,2:-1", "7:70"},
         Lines{"parse_map(5:300,2:-1, 0)", "parse_map(7:70, 1)", "Using mappings: 5:300,2:-1 and 7:70",
               "Writing merged voxels to [merged.kerdal]",
               "  when both a voxel is set in both input files, set it to: 1", "", "mapping 0: {2 -> -1} {5 -> 300} ",
               "mapping 1: {7 -> 70} "},
         {"Voxels::merge_with_maps"},
         {0, 70, 44, 1, 1, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ScratchDir dir;
        const auto r = merge_in(dir, first, second, c.options);
        const Model merged = {3, 2, 1, c.merged};
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.lines, (banner + c.echo + read_lines(1, "a", first) + read_lines(2, "b", second) + c.merging +
                               wrote_kerdal("merged.kerdal", merged) + Lines{stop_line}));
        EXPECT_EQ(read_file(dir / "merged.kerdal"), kerdal_file(merged));
        EXPECT_EQ(read_file(dir / "b.kerdal"), kerdal_file(second)) << "inputs stay as they were";
    }
}

TEST(MergeRun, ValueMissingFromAMapWritesNothing)
{
    struct Case {
        std::string map1, map2;
        std::string error;
    };
    // The first voxel set in one model only is b's 7 (index 1), then a's 5 and 2.
    const Case cases[] = {
        {"5:50,2:20", "1:11", "Error: found a value in the 2nd model that is not in the mapping: 7"},
        {"5:50", "7:70", "Error: found a value in the 1st model that is not in the mapping: 2"},
        {"1:1", "7:70", "Error: found a value in the 1st model that is not in the mapping: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map1 + " " + c.map2);
        ScratchDir dir;
        write_model(dir.path(), "a", first);
        write_model(dir.path(), "b", second);
        const auto r = run_in(dir, {"a.kerdal", "b.kerdal", "-map", c.map1, c.map2});
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.lines.size(), 5u);
        const Lines tail(r.lines.end() - 5, r.lines.end());
        EXPECT_EQ(tail, (Lines{"Voxels::merge_with_maps", c.error, "",
                               ">>>> Error: value mapping incomplete, no output written.", stop_line}));
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal"}));
    }
}

// A cube of n^3 voxels: shell voxels get `shell`, inner ones `inner`.
Model cube(int n, unsigned char shell, unsigned char inner)
{
    Model m{n, n, n, Bytes(static_cast<std::size_t>(n * n * n))};
    auto edge = [n](int c) { return c == 0 || c == n - 1; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                m.v[static_cast<std::size_t>((i * n + j) * n + k)] = edge(i) || edge(j) || edge(k) ? shell : inner;
    return m;
}

TEST(MergeRun, RemovesInternalVoxelsOfEachInputBeforeMerging)
{
    struct Case {
        Model a, b;
        int removed_a, removed_b;
        Model merged;
    };
    const Case cases[] = {
        // Solid 3^3: only the centre goes, in both inputs.
        {cube(3, 4, 4), cube(3, 6, 6), 1, 1, cube(3, 1, 0)},
        // Solid 5^3: all 27 inner voxels go (decisions see the grid before the call).
        {cube(5, 3, 3), cube(5, 0, 0), 27, 0, cube(5, 3, 0)},
        // A hollow shell loses nothing; its inner set voxel next to clear ones stays.
        {cube(5, 2, 0), cube(5, 0, 0), 0, 0, cube(5, 2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.w);
        ScratchDir dir;
        write_model(dir.path(), "a", c.a);
        write_model(dir.path(), "b", c.b);
        const auto r = run_in(dir, {"a.kerdal", "-ri", "b.kerdal"});
        const std::string size = "Voxels::remove_internal_voxels, size " + std::to_string(c.a.v.size());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.lines, (banner + Lines{"  will remove internal voxels"} + settings() + read_lines(1, "a", c.a) +
                               Lines{size, "  removing " + std::to_string(c.removed_a) + " voxels"} +
                               read_lines(2, "b", c.b) +
                               Lines{size, "  removing " + std::to_string(c.removed_b) + " voxels"} +
                               Lines{"Voxels::merge"} + wrote_kerdal("merged.kerdal", c.merged) + Lines{stop_line}));
        EXPECT_EQ(read_file(dir / "merged.kerdal"), kerdal_file(c.merged));
    }
}

TEST(MergeRun, OutputTypeAndNameTakeTheTypesExtension)
{
    const Model merged = {3, 2, 1, {0, 7, 5, 1, 1, 2}};
    const std::string set = std::to_string(set_count(merged));
    struct Case {
        std::vector<std::string> options;
        Lines echo;
        std::string file;
        Lines writing;
        std::string bytes;
    };
    const Lines txt_writing = {"  output filetype: txt", "VoxelFile::write_file(out.txt)", "VoxelFile::write_txt",
                               "Wrote " + set + " set voxels out of 6, in 6 bytes"};
    const Case cases[] = {
        {{"-o", "out.foo"},
         Lines{"  writing result to [out.foo]"} + settings("out.foo"),
         "out.kerdal",
         wrote_kerdal("out.kerdal", merged),
         kerdal_file(merged)},
        {{"-o", "out.foo", "-t", "txt"},
         Lines{"  writing result to [out.foo]", "  result filetype [txt]"} + settings("out.foo"),
         "out.txt",
         txt_writing,
         txt_file(merged)},
        {{"-t", "txt", "-o", "out"},  // a name without extension
         Lines{"  result filetype [txt]", "  writing result to [out]"} + settings("out"),
         "out.txt",
         txt_writing,
         txt_file(merged)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ScratchDir dir;
        const auto r = merge_in(dir, first, second, c.options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.lines, (banner + c.echo + read_lines(1, "a", first) + read_lines(2, "b", second) +
                               Lines{"Voxels::merge"} + c.writing + Lines{stop_line}));
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal", c.file}));
        EXPECT_EQ(read_file(dir / c.file), c.bytes);
    }
}

// The output lands in the folder its name gives, under that name: only the
// last component loses an extension, and a leading dot is part of the name.
TEST(MergeRun, OutputLandsWhereItWasNamed)
{
    const Model merged = {3, 2, 1, {0, 7, 5, 1, 1, 2}};
    const struct {
        std::string option;
        std::string written;  // as the write line shows it, from the run folder
    } cases[] = {
        {"out.d/merged", "out.d/merged.kerdal"},
        {"out.d/merged.x", "out.d/merged.kerdal"},
        {"../result", "../result.kerdal"},
        {"./result", "./result.kerdal"},
        {".merged", ".merged.kerdal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        ScratchDir top;
        const fs::path run = top / "run";
        fs::create_directories(run / "out.d");
        write_model(run, "a", first);
        write_model(run, "b", second);
        const auto r = run_program(KERDAL_MERGE_EXE, {"a.kerdal", "b.kerdal", "-o", c.option}, run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        const Lines lines = split_lines(mask_timer_seconds(r.output));
        const Lines w = wrote_kerdal(c.written, merged);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (w + Lines{stop_line}));
        EXPECT_EQ(read_file(run / c.written), kerdal_file(merged));
        // Nothing else appeared, in the run folder or above it.
        std::set<std::string> everything;
        for (const auto& e : fs::recursive_directory_iterator(top.path()))
            everything.insert(fs::relative(e.path(), run).string());
        const std::string landed = fs::relative(fs::weakly_canonical(run / c.written), run).string();
        EXPECT_EQ(everything, (std::set<std::string>{".", "a.kerdal", "b.kerdal", "out.d", landed}));
    }
}

TEST(MergeRun, NeverOverwritesAnOutputButCountsOn)
{
    ScratchDir dir;
    write_model(dir.path(), "a", first);
    write_model(dir.path(), "b", second);
    write_file(dir / "merged_1.kerdal", "kept");
    const Model merged = {3, 2, 1, {0, 7, 5, 1, 1, 2}};
    const Lines reading = read_lines(1, "a", first) + read_lines(2, "b", second) + Lines{"Voxels::merge"};

    // The first run takes the plain name; the next ones pass the names taken.
    const auto r1 = run_in(dir, {"a.kerdal", "b.kerdal"});
    EXPECT_EQ(r1.status, 0);
    EXPECT_EQ(r1.lines, (banner + settings() + reading + wrote_kerdal("merged.kerdal", merged) + Lines{stop_line}));

    const auto r2 = run_in(dir, {"a.kerdal", "b.kerdal"});
    EXPECT_EQ(r2.status, 0);
    const Lines w = wrote_kerdal("merged_2.kerdal", merged);
    EXPECT_EQ(r2.lines, (banner + settings() + reading +
                            Lines{w[0], "  [merged.kerdal] already exists", "  [merged_1.kerdal] already exists", w[1],
                                  w[2], stop_line}));
    EXPECT_EQ(read_file(dir / "merged.kerdal"), kerdal_file(merged));
    EXPECT_EQ(read_file(dir / "merged_1.kerdal"), "kept");
    EXPECT_EQ(read_file(dir / "merged_2.kerdal"), kerdal_file(merged));
}

TEST(MergeRun, DifferentDimensionsEndWithStatusOneAndNoOutput)
{
    ScratchDir dir;
    const Model other = {2, 3, 1, {1, 1, 1, 1, 1, 1}};
    write_model(dir.path(), "a", first);
    write_model(dir.path(), "b", other);
    const auto r = run_in(dir, {"a.kerdal", "b.kerdal"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, (banner + settings() + read_lines(1, "a", first) + read_lines(2, "b", other) +
                           Lines{"", ">>>> Error: input files must have the same dimensions.", stop_line}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal"}));
}

// Inputs that are missing or cannot be read: the run goes on to the dimension
// check, and an unreadable input then ends it before merging.
TEST(MergeRun, UnreadableInputsEndWithStatusOneAndNoOutput)
{
    const Lines zero1 = file_lines(1, 0, "0 x 0 x 0");
    const Lines zero2 = file_lines(2, 0, "0 x 0 x 0");
    const Lines mismatch = {"", ">>>> Error: input files must have the same dimensions."};
    auto cannot_read = [](const std::string& name) {
        return Lines{"", ">>>> Error: could not read input file [" + name + "]"};
    };
    struct Case {
        std::vector<std::string> args;
        Lines after_settings;
    };
    const Case cases[] = {
        {{"gone.kerdal", "b.kerdal"}, Lines{"Error opening [gone.kerdal]"} + zero1 + read_lines(2, "b", second) + mismatch},
        // A folder is opened no more than a missing file.
        {{"folder.kerdal", "b.kerdal"},
         Lines{"Error opening [folder.kerdal]"} + zero1 + read_lines(2, "b", second) + mismatch},
        {{"gone.kerdal", "lost.kerdal"},
         Lines{"Error opening [gone.kerdal]"} + zero1 + Lines{"Error opening [lost.kerdal]"} + zero2 +
             cannot_read("gone.kerdal") + cannot_read("lost.kerdal")},
        // A name without extension opens a.kerdal but has no reader.
        {{"a", "b.kerdal"},
         Lines{"  filename: [a], extension: []", "  error: unsupported filetype -1"} + zero1 +
             read_lines(2, "b", second) + mismatch},
        // Types without a reader, on both inputs: the empty grids agree.
        {{"a.vox", "b.txt"},
         Lines{"  filename: [a], extension: [vox]", "  error: unsupported filetype 5"} + zero1 +
             Lines{"  filename: [b], extension: [txt]", "  error: unsupported filetype 10"} + zero2 +
             cannot_read("a.vox") + cannot_read("b.txt")},
        // Sized by its header, cut short in its data: the dimensions agree.
        {{"cut.kerdal", "b.kerdal"},
         Lines{"  filename: [cut], extension: [kerdal]", "reading kerdal version 2", "Voxels::init(3, 2, 1, 0)",
               "  error: data ends after 2 of 6 voxels"} +
             file_lines(1, 2, "3 x 2 x 1") + read_lines(2, "b", second) + cannot_read("cut.kerdal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        write_model(dir.path(), "a", first);
        write_model(dir.path(), "b", second);
        write_file(dir / "cut.kerdal", "#kerdal 2\ndim 1 2 3\ndata\n\x01\x02");
        fs::create_directory(dir / "folder.kerdal");
        const auto before = names_in(dir.path());
        const auto r = run_in(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines, (banner + settings() + c.after_settings + Lines{stop_line}));
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

TEST(MergeRun, AnOutputThatCannotBeCreatedIsAFailure)
{
    ScratchDir dir;
    write_model(dir.path(), "a", first);
    write_model(dir.path(), "b", second);
    const auto r = run_in(dir, {"a.kerdal", "b.kerdal", "-o", "no/such/folder/out.kerdal"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, (banner + Lines{"  writing result to [no/such/folder/out.kerdal]"} +
                           settings("no/such/folder/out.kerdal") + read_lines(1, "a", first) +
                           read_lines(2, "b", second) +
                           Lines{"Voxels::merge", "  output filetype: kerdal",
                                 "Error creating [no/such/folder/out.kerdal]", stop_line}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal"}));
}

// Writes a side^3 model of values 0 to 7, one run of its own for most voxels,
// as a.kerdal and a clear one as b.kerdal.
std::pair<Model, Model> write_noisy_and_clear(const ScratchDir& dir, int side)
{
    const auto n = static_cast<std::size_t>(side) * side * side;
    Model noisy = {side, side, side, Bytes(n)};
    for (std::size_t i = 0; i < n; ++i) noisy.v[i] = static_cast<unsigned char>(i * 2654435761u >> 29);
    const Model clear = {side, side, side, Bytes(n)};
    write_model(dir.path(), "a", noisy);
    write_model(dir.path(), "b", clear);
    return {noisy, clear};
}

// A write that fails midway (here a file-size limit, its signal at the
// default that a shell gives): status 1, the folder as it was, and the next
// run takes the name.
TEST(MergeRun, AFailedWriteLeavesTheFolderAsItWas)
{
    ScratchDir dir;
    const auto [noisy, clear] = write_noisy_and_clear(dir, 40);

    // The program's console output goes to a file as well: the limit leaves
    // room for it, not for the model (over 100 KB).
    constexpr rlim_t limit = 32 * 1024;
    rlimit saved_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    if (saved_limit.rlim_max != RLIM_INFINITY && saved_limit.rlim_max < limit) GTEST_SKIP() << "file size limit";
    struct sigaction by_default {};
    struct sigaction saved_action {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    ASSERT_EQ(sigaction(SIGXFSZ, &by_default, &saved_action), 0);
    rlimit small = saved_limit;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = run_in(dir, {"a.kerdal", "b.kerdal"});
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    sigaction(SIGXFSZ, &saved_action, nullptr);

    EXPECT_EQ(r.status, 1);
    const Lines reading = banner + settings() + read_lines(1, "a", noisy) + read_lines(2, "b", clear) +
                          Lines{"Voxels::merge", "  output filetype: kerdal", "VoxelFile::write_file(merged.kerdal)"};
    const Lines failed = {"Error writing [merged.kerdal]", "  removed incomplete output [merged.kerdal]", stop_line};
    EXPECT_EQ(r.lines, reading + failed);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal"}));

    const auto again = run_in(dir, {"a.kerdal", "b.kerdal"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal", "merged.kerdal"}));
}

int stop_signal = 0;

// A write stopped by a signal midway (Ctrl-C, a kill, a hang-up, or one that
// cannot be caught) ends the run by that signal, and the folder holds what it
// held before.
TEST(MergeRun, AWriteStoppedBySignalLeavesTheFolderAsItWas)
{
    ScratchDir dir;
    write_noisy_and_clear(dir, 40);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        stop_signal = sig;
        std::cout.flush();
        const pid_t pid = fork();
        if (pid == 0) {
            CoutCapture quiet;
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            if (chdir(dir.path().c_str()) != 0) _exit(3);
            platform::after_write_for_testing = [](std::uint64_t) { raise(stop_signal); };
            const char* const args[] = {"kerdal_merge", "a.kerdal", "b.kerdal", "-o", "out.kerdal"};
            run_main(5, args);
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal"}));
    }
}

// Runs under a data-size limit of mib MiB: that limit counts every private
// mapping, so a sanitizer's shadow memory alone exceeds it.
Run run_limited(const ScratchDir& dir, std::size_t mib, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--data=" + std::to_string(mib << 20), "--", KERDAL_MERGE_EXE};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = run_program("/usr/bin/prlimit", all, dir.path());
    EXPECT_EQ(r.errors, "") << "nothing goes to standard error";
    return {r.status, split_lines(mask_timer_seconds(r.output))};
}

// Models of 48 MiB each with large slices, spelled as runs: a solid one
// (value 1), a clear one, and the solid one without its internal voxels.
constexpr int wide = 4096;
constexpr std::size_t wide_slice = std::size_t{wide} * wide;
const Model wide_dims = {wide, wide, 3, {}};

std::string wide_file(const Stretches& stretches) { return header(wide_dims) + kerdal_runs(stretches); }
const Stretches wide_solid = {{1, 3 * wide_slice}};
const Stretches wide_clear = {{0, 3 * wide_slice}};
Stretches wide_removed()
{
    Stretches s = {{1, wide_slice + wide}};
    for (int j = 1; j < wide - 1; ++j) s.insert(s.end(), {{1, 1}, {0, wide - 2}, {1, 1}});
    s.push_back({1, wide + wide_slice});
    return s;
}

Lines wide_read_lines(int number, const std::string& base, const std::string& read, const std::string& values)
{
    return Lines{"  filename: [" + base + "], extension: [kerdal]", "reading kerdal version 2",
                 "  unrecognized keyword [#], skipping", "Voxels::init(4096, 4096, 3, 0)", "  read " + read + " voxels",
                 "  voxel values seen: " + values} +
           file_lines(number, 2, "4096 x 4096 x 3");
}

// Memory that cannot be had is refused when asked for, with the heap's line
// as the last one and status 1: a header asking for more than any machine
// here holds (16 TiB), and two inputs that together exceed a data limit.
const Lines refused = {"  Error: HeapAlloc failed"};

TEST(MergeRun, AHeaderNoMachineCanHoldIsRefused)
{
    ScratchDir dir;
    write_file(dir / "a.kerdal", "#kerdal 2\ndim 1048576 4096 4096\ndata\n");
    const auto r = run_in(dir, {"a.kerdal", "a.kerdal"});
    EXPECT_EQ(r.status, 1);
    const Lines reading = {"  filename: [a], extension: [kerdal]", "reading kerdal version 2",
                           "Voxels::init(4096, 4096, 1048576, 0)"};
    EXPECT_EQ(r.lines, banner + settings() + reading + refused);
}

TEST(MergeRun, InputsThatTogetherExceedTheDataLimitAreRefused)
{
    if (sanitized_build()) GTEST_SKIP() << "a data limit leaves a sanitized program no room to start";
    ScratchDir dir;
    write_file(dir / "a.kerdal", wide_file(wide_solid));
    write_file(dir / "b.kerdal", wide_file(wide_clear));
    const auto r = run_limited(dir, 72, {"a.kerdal", "b.kerdal"});
    EXPECT_EQ(r.status, 1);
    const Lines first_read = wide_read_lines(1, "a", std::to_string(3 * wide_slice), "1 ");
    const Lines second = {"  filename: [b], extension: [kerdal]", "reading kerdal version 2",
                          "  unrecognized keyword [#], skipping", "Voxels::init(4096, 4096, 3, 0)"};
    EXPECT_EQ(r.lines, banner + settings() + first_read + second + refused);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal"}));
}

// "-ri" needs hardly more memory than the plain merge: no copy of a slice,
// only bits. Under a limit with room for the two grids and 16 MiB, both runs
// write the same result as without a limit; the second input, cleared while
// the first is held, is the one with internal voxels.
TEST(MergeRun, RemovingInternalVoxelsFitsWhereThePlainMergeFits)
{
    if (sanitized_build()) GTEST_SKIP() << "a data limit leaves a sanitized program no room to start";
    ScratchDir dir;
    write_file(dir / "a.kerdal", wide_file(wide_clear));
    write_file(dir / "b.kerdal", wide_file(wide_solid));
    const std::size_t limit = 2 * 48 + 16;
    for (const bool ri : {false, true}) {
        SCOPED_TRACE(ri ? "-ri" : "plain");
        std::vector<std::string> args = {"a.kerdal", "b.kerdal"};
        if (ri) args.push_back("-ri");
        const auto r = run_limited(dir, limit, args);
        EXPECT_EQ(r.status, 0);
        const std::string size = "Voxels::remove_internal_voxels, size " + std::to_string(3 * wide_slice);
        const std::string removing = "  removing " + std::to_string((wide - 2) * (wide - 2)) + " voxels";
        const std::string merged = wide_file(ri ? wide_removed() : wide_solid);
        const std::string set = std::to_string(ri ? 3 * wide_slice - (wide - 2) * (wide - 2) : 3 * wide_slice);
        const Lines expected =
            banner + (ri ? Lines{"  will remove internal voxels"} : Lines{}) + settings() +
            wide_read_lines(1, "a", "0", "0 ") + (ri ? Lines{size, "  removing 0 voxels"} : Lines{}) +
            wide_read_lines(2, "b", std::to_string(3 * wide_slice), "1 ") + (ri ? Lines{size, removing} : Lines{}) +
            Lines{"Voxels::merge", "  output filetype: kerdal", "VoxelFile::write_file(merged.kerdal)",
                  "Wrote " + set + " set voxels out of " + std::to_string(3 * wide_slice) + ", in " +
                      std::to_string(merged.size() - header(wide_dims).size()) + " bytes",
                  stop_line};
        EXPECT_EQ(r.lines, expected);
        EXPECT_EQ(read_file(dir / "merged.kerdal"), merged);
        fs::remove(dir / "merged.kerdal");
    }
}

// Memory that runs out while the output is written ends the run as it does
// anywhere, and the cut output goes first. Data limits from below the two
// grids up to what the whole run needs: between the runs that stop in a read
// and those that complete lie the ones that stop in the write.
TEST(MergeRun, MemoryRunningOutMidWriteRemovesTheOutput)
{
    if (sanitized_build()) GTEST_SKIP() << "a data limit leaves a sanitized program no room to start";
    ScratchDir dir;
    const auto [noisy, clear] = write_noisy_and_clear(dir, 128);
    const Lines cut = banner + settings() + read_lines(1, "a", noisy) + read_lines(2, "b", clear) +
                      Lines{"Voxels::merge", "  output filetype: kerdal", "VoxelFile::write_file(merged.kerdal)"} +
                      refused;
    int cut_runs = 0;
    bool completed = false;
    for (std::size_t kib = 4 << 10; kib <= 32 << 10 && !completed; kib += 128) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        std::vector<std::string> all = {"--data=" + std::to_string(kib << 10), "--", KERDAL_MERGE_EXE, "a.kerdal",
                                        "b.kerdal"};
        const auto r = run_program("/usr/bin/prlimit", all, dir.path());
        const Lines lines = split_lines(mask_timer_seconds(r.output));
        completed = r.status == 0;
        if (std::find(lines.begin(), lines.end(), "VoxelFile::write_file(merged.kerdal)") == lines.end()) continue;
        if (completed) break;
        ++cut_runs;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines, cut);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.kerdal", "b.kerdal"}));
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(cut_runs, 0) << "no limit stopped the run in its write";
}

} // namespace
