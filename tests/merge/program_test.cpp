// The program's console output, run as a subprocess, plus its parts called directly.
#include "merge/command_line.h"
#include "merge/program.h"

#include "platform/platform_info.h"
#include "tests/merge/expected_console.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace testing_support;
using namespace expected_console;



// The exit status and the console, already split into lines with the timer's seconds masked, so a
// test can compare whole lists of lines.
struct Run {
    int status;
    Lines lines;
};

// Runs the program in a scratch folder; timer seconds masked.
Run run(const std::vector<std::string>& args)
{
    // Each run gets a fresh empty folder, so no earlier run's files can be found or overwritten.
    ScratchDir dir;
    const auto r = run_program(KERDAL_MERGE_EXE, args, dir.path());
    // Every message, errors included, is expected on standard output; any byte on standard error
    // fails the test.
    EXPECT_EQ(r.errors, "") << "nothing goes to standard error";
    // The output ends with a newline unless it is empty, so its last line was printed whole.
    EXPECT_TRUE(r.output.empty() || r.output.back() == '\n');
    return {r.status, split_lines(mask_timer_seconds(r.output))};
}

// The lines the licence notice prints: LICENSE between empty lines.
Lines license_lines()
{
    return Lines{""} + split_lines(read_file(KERDAL_SOURCE_DIR "/LICENSE")) + Lines{""};
}

TEST(Program, UsageErrorsEndWithUsageAndStatusOne)
{
    // before_usage holds the lines between the banner and the usage text: any echo the parser
    // printed before it failed, then an empty line and the error.
    struct Case {
        std::vector<std::string> args;
        Lines before_usage;
    };
    // Parsing stops at the first failing argument: "c" is refused before "-license" is seen, and a
    // value above 4294967295 does not fit 32 bits and is refused, while 300 in a later test is
    // kept as 44.
    const Case cases[] = {
        {{}, {"", ">>>> Error: not enough input files."}},
        {{"a"}, {"", ">>>> Error: not enough input files."}},
        {{"a", "b", "c", "-license"}, {"", ">>>> Error: too many input files at: [c]"}},
        {{"a", "b", "-t", "TXT"}, {"", ">>>> Error: unknown output filetype [TXT]"}},
        {{"a", "b", "-ov"}, {"", ">>>> Error: missing overlap value after '-ov'"}},
        {{"a", "b", "-ov", "4294967340"}, {"", ">>>> Error: invalid overlap value [4294967340]"}},
        {{"a", "b", "-map", "1:2", "x"},
         {"parse_map(1:2, 0)", "parse_map(x, 1)", "", ">>>> Error: could not parse [x]"}},
        // "-pv" after the failing argument is never reached.
        {{"a", "-", "b", "-pv"}, {"", ">>>> Error: invalid program argument: [-]"}},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
        // Every usage error prints the banner, the case's own lines, the full usage, and finally
        // the timer's stop line.
        EXPECT_EQ(r.lines, banner + c.before_usage + usage + Lines{stop_line}) << testing::PrintToString(c.args);
    }
}

TEST(Program, PvBeforeTheErrorPrintsTheVersionBlockAfterTheUsage)
{
    // "-pv" and "-ri" are handled before "-o" fails, so the removal echo comes before the error
    // and the version block comes after the usage.
    const auto r = run({"-pv", "a", "-ri", "-o"});
    EXPECT_EQ(r.status, 1);
    const Lines error = {"  will remove internal voxels", "", ">>>> Error: missing output filename after '-o'"};
    EXPECT_EQ(r.lines, banner + error + usage + version_block + Lines{stop_line});
}

TEST(Program, LicenseEndsAtOnceWithStatusZero)
{
    // Once "-license" is reached it ends the run: after two inputs the unknown "-x" is never
    // parsed, and after "-pv" no version block is printed.
    for (const auto& args : {std::vector<std::string>{"-license"}, std::vector<std::string>{"a", "b", "-license", "-x"},
                             std::vector<std::string>{"-pv", "-license"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(r.lines, banner + license_lines()) << testing::PrintToString(args);
    }
}

// A valid command line: the front half's lines come first, and the run ends
// with the timer's stop line and status 1 (the named inputs do not exist).
void expect_front_half(const std::vector<std::string>& args, const Lines& expected)
{
    const auto r = run(args);
    EXPECT_EQ(r.status, 1);
    // Stops the test before the prefix comparison could read past the end of the output.
    ASSERT_GE(r.lines.size(), expected.size());
    EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(r.lines.back(), stop_line);
}

TEST(Program, SettingsEchoWithoutMaps)
{
    // Without "-o" the result is named merged.kerdal, and a map with no entries prints only its
    // index.
    expect_front_half({"a", "b", "-ov", "7"}, banner + Lines{
                                                           "  overlapping values to be set to [7]",
                                                           "Writing merged voxels to [merged.kerdal]",
                                                           "  when both a voxel is set in both input files, set it to: 7",
                                                           "",
                                                           "mapping 0: ",
                                                           "mapping 1: ",
                                                       });
}

TEST(Program, SettingsEchoOfTheUsageExampleWithVersionBlock)
{
    // The version block sits between the echo of the arguments and the settings; 300 is echoed as
    // 44 (300 - 256), and each "-map" argument fills the next map in order.
    expect_front_half({"body.kerdal", "heart.kerdal", "-o", "body_with_heart.kerdal", "-pv", "-ov", "300", "-map",
                       "1:2,2:3", "2:4"},
                      banner +
                          Lines{
                              "  writing result to [body_with_heart.kerdal]",
                              "  overlapping values to be set to [44]",
                              "parse_map(1:2,2:3, 0)",
                              "parse_map(2:4, 1)",
                              "Using mappings: 1:2,2:3 and 2:4",
                          } +
                          version_block +
                          Lines{
                              "Writing merged voxels to [body_with_heart.kerdal]",
                              "  when both a voxel is set in both input files, set it to: 44",
                              "",
                              "mapping 0: {1 -> 2} {2 -> 3} ",
                              "mapping 1: {2 -> 4} ",
                          });
}

TEST(Program, MapEchoOrdersKeysAndShowsNegatives)
{
    // print_settings reads process-wide settings, so resetting them before and after the call
    // keeps other tests in this process from seeing these values.
    reset_settings();
    value_maps[0] = {{5, -1}, {-7, 300}};
    overlap_value = 0;
    output_filename = "out.foo";
    CoutCapture out;
    print_settings();
    reset_settings();
    // Keys print in ascending order, -7 before 5, and negative keys and values keep their sign.
    EXPECT_EQ(out.lines(), (Lines{
                               "Writing merged voxels to [out.foo]",
                               "  when both a voxel is set in both input files, set it to: 0",
                               "",
                               "mapping 0: {-7 -> 300} {5 -> -1} ",
                               "mapping 1: ",
                           }));
}

TEST(Program, BannerIsFourLines)
{
    CoutCapture out;
    print_banner();
    // The expected banner has one more line than print_banner prints, so its last line is dropped
    // before the comparison.
    EXPECT_EQ(out.lines(), Lines(banner.begin(), banner.end() - 1));
}

} // namespace
