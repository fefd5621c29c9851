/*
 * Tests the argument scanner and its helpers, which keep what they read in shared global settings.
 * A fixture resets those settings around each test, and scan puts a program name in front of the
 * arguments, runs parse_args while capturing standard output, and returns the result code with the
 * printed lines. Accepted lines give 1 and echo what they set. Usage errors give 0 and print an
 * empty line and one error, and no argument after the failing one is looked at. The remaining
 * tests cover the overlap value, parse_map, the two name-trimming helpers and the fixed console
 * texts held in expected_console.
 */
#include "merge/command_line.h"

#include "tests/merge/expected_console.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using testing_support::CoutCapture;
using Lines = std::vector<std::string>;
using Map = std::map<int, int>;

// parse_args and parse_map write to globals, so reset_settings runs before and after each test to
// keep one test's names, maps and flags from reaching the next.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }

    // result is parse_args's return value, which these tests expect to be 1 when the line is
    // accepted and 0 on a usage error.
    struct Scan {
        int result;
        Lines lines;
    };
    // Scans args behind a program name, capturing what the scan prints.
    static Scan scan(const std::vector<std::string>& args)
    {
        // The program name fills argv[0], so the scanner sees the test's arguments from index 1 as
        // on a real command line; the pointers stay valid because args outlives the call.
        std::vector<const char*> argv{"kerdal_merge"};
        for (const auto& a : args) argv.push_back(a.c_str());
        // The capture must exist before parse_args runs, or its echo and error lines would go to
        // the real console.
        CoutCapture out;
        const int result = parse_args(static_cast<int>(argv.size()), argv.data());
        return {result, out.lines()};
    }
};

TEST_F(CommandLine, InitialSettings)
{
    // These are the defaults that reset_settings restores: no input names, the default output name
    // and type, empty maps, overlap 1 and both flags off.
    EXPECT_EQ(input_filenames, (std::array<std::string, 2>{}));
    EXPECT_EQ(output_filename, "merged.kerdal");
    EXPECT_EQ(output_filetype, "kerdal");
    EXPECT_TRUE(value_maps[0].empty() && value_maps[1].empty());
    EXPECT_EQ(overlap_value, 1);
    EXPECT_FALSE(remove_internal);
    EXPECT_FALSE(print_version);
}

TEST_F(CommandLine, ValidLinesEchoWhatTheyTake)
{
    // The empty argument after "-pv" becomes the second input name, and "-map" consumes the next
    // two arguments as the texts for map 0 and map 1.
    const auto s = scan({"body.kerdal", "-ri", "-o", "out.foo", "-t", "txt", "-pv", "", "-map", "1:2,2:3", "2:4"});
    EXPECT_EQ(s.result, 1);
    // Echo lines come in argument order, and each parse_map call prints its text and map index
    // before the summary line.
    EXPECT_EQ(s.lines, (Lines{
                           "  will remove internal voxels",
                           "  writing result to [out.foo]",
                           "  result filetype [txt]",
                           "parse_map(1:2,2:3, 0)",
                           "parse_map(2:4, 1)",
                           "Using mappings: 1:2,2:3 and 2:4",
                       }));
    // An empty argument is a name like any other.
    EXPECT_EQ(input_filenames, (std::array<std::string, 2>{"body.kerdal", ""}));
    EXPECT_EQ(output_filename, "out.foo");
    EXPECT_EQ(output_filetype, "txt");
    EXPECT_TRUE(remove_internal);
    EXPECT_TRUE(print_version);
    EXPECT_EQ(map_strings, (std::array<std::string, 2>{"1:2,2:3", "2:4"}));
    EXPECT_EQ(value_maps[0], (Map{{1, 2}, {2, 3}}));
    EXPECT_EQ(value_maps[1], (Map{{2, 4}}));
}

TEST_F(CommandLine, OptionValuesAreTakenVerbatimAndLaterOnesWin)
{
    // The argument after "-o" is taken as the name even when it looks like an option, so "-ri"
    // does not set remove_internal here and "b" becomes the second input.
    auto s = scan({"a", "-o", "-ri", "b"});
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.lines, (Lines{"  writing result to [-ri]"}));
    EXPECT_EQ(output_filename, "-ri");
    EXPECT_FALSE(remove_internal);

    // Settings carry over from one scan to the next, so they are reset before each later scan in
    // the same test.
    reset_settings();
    s = scan({"a", "b", "-o", "x", "-o", "y", "-t", "kerdal"});
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.lines, (Lines{"  writing result to [x]", "  writing result to [y]", "  result filetype [kerdal]"}));
    EXPECT_EQ(output_filename, "y");

    reset_settings();
    // A second "-map" replaces both maps instead of adding to them: map 0 ends as {5:6}, not {1:2,
    // 5:6}.
    s = scan({"a", "b", "-map", "1:2", "3:4", "-map", "5:6", "7:8"});
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(value_maps[0], (Map{{5, 6}}));
    EXPECT_EQ(value_maps[1], (Map{{7, 8}}));
}

TEST_F(CommandLine, UsageErrorsStopTheScan)
{
    struct Case {
        std::vector<std::string> args;
        Lines lines; // the error line starts with a newline, so an empty line stands before it
    };
    // An empty map text fails without a parse_map line, and a lone "1:2" fails because "-map"
    // needs two texts; a third name fails before "-license" is reached.
    const Case cases[] = {
        {{}, {"", ">>>> Error: not enough input files."}},
        {{"a"}, {"", ">>>> Error: not enough input files."}},
        {{"a", "-ri"}, {"  will remove internal voxels", "", ">>>> Error: not enough input files."}},
        {{"a", "b", "c", "-license"}, {"", ">>>> Error: too many input files at: [c]"}},
        {{"a", "b", ""}, {"", ">>>> Error: too many input files at: []"}},
        {{"a", "-", "b"}, {"", ">>>> Error: invalid program argument: [-]"}},
        {{"a", "b", "-h"}, {"", ">>>> Error: invalid program argument: [-h]"}},
        {{"a", "b", "--o", "x"}, {"", ">>>> Error: invalid program argument: [--o]"}},
        {{"a", "b", "-T", "txt"}, {"", ">>>> Error: invalid program argument: [-T]"}},
        {{"a", "b", "-out"}, {"", ">>>> Error: invalid program argument: [-out]"}},
        {{"a", "b", "-o"}, {"", ">>>> Error: missing output filename after '-o'"}},
        {{"a", "b", "-t"}, {"", ">>>> Error: missing output filetype after '-t'"}},
        {{"a", "b", "-t", "TXT"}, {"", ">>>> Error: unknown output filetype [TXT]"}},
        {{"a", "b", "-ov"}, {"", ">>>> Error: missing overlap value after '-ov'"}},
        {{"a", "b", "-ov", "2147483648"}, {"", ">>>> Error: invalid overlap value [2147483648]"}},
        {{"a", "b", "-ov", "-2147483649"}, {"", ">>>> Error: invalid overlap value [-2147483649]"}},
        {{"a", "b", "-map"}, {"", ">>>> Error: '-map' needs two mapping strings separated by a comma"}},
        {{"a", "b", "-map", "1:2"}, {"", ">>>> Error: '-map' needs two mapping strings separated by a comma"}},
        {{"a", "b", "-map", "", "2:3"}, {"", ">>>> Error: could not parse []"}},
        {{"a", "b", "-map", "x", "2:3"}, {"parse_map(x, 0)", "", ">>>> Error: could not parse [x]"}},
        {{"a", "b", "-map", "1:2", "x"},
         {"parse_map(1:2, 0)", "parse_map(x, 1)", "", ">>>> Error: could not parse [x]"}},
        // Nothing behind the error is looked at: no second name, no "-license".
        {{"a", "-z", "b", "-license"}, {"", ">>>> Error: invalid program argument: [-z]"}},
    };
    for (const auto& c : cases) {
        // Cases that fail partway have already set flags or names, so each case starts from the
        // defaults.
        reset_settings();
        const auto s = scan(c.args);
        EXPECT_EQ(s.result, 0) << testing::PrintToString(c.args);
        EXPECT_EQ(s.lines, c.lines) << testing::PrintToString(c.args);
    }
}

TEST_F(CommandLine, PvCountsOnlyBeforeTheFailingArgument)
{
    // Arguments before the failing one still take effect, so print_version stays set even though
    // the scan returns 0.
    EXPECT_EQ(scan({"-pv", "a", "-x"}).result, 0);
    EXPECT_TRUE(print_version);
    reset_settings();
    EXPECT_EQ(scan({"a", "-x", "-pv"}).result, 0);
    EXPECT_FALSE(print_version);
}

TEST_F(CommandLine, OverlapValueKeepsTheLowEightBits)
{
    struct Case {
        const char* text;
        int stored;
    };
    // Leading whitespace and one sign are skipped and reading stops at the first non-digit; text
    // with no digits gives 0, and the result is reduced mod 256, e.g. 300 → 44, -1 → 255,
    // 2147483647 → 255.
    const Case cases[] = {
        {"7", 7},    {"300", 44},          {"256", 0},          {"-1", 255},        {"x", 0},
        {"", 0},     {"  +12", 12},        {"9abc", 9},         {"- 5", 0},         {"+-5", 0},
        {"\t\n3", 3}, {"2147483647", 255}, {"-2147483648", 0},  {"0000000000000000000065", 65},
    };
    for (const auto& c : cases) {
        reset_settings();
        const auto s = scan({"a", "b", "-ov", c.text});
        // Even text with no digits is accepted, and the echo shows the stored value rather than
        // the text.
        EXPECT_EQ(s.result, 1) << c.text;
        EXPECT_EQ(overlap_value, c.stored) << c.text;
        EXPECT_EQ(s.lines, (Lines{"  overlapping values to be set to [" + std::to_string(c.stored) + "]"})) << c.text;
    }
}

TEST_F(CommandLine, ParseMapAcceptsAndRefuses)
{
    struct Case {
        const char* text;
        bool accepted;
        Map map; // what map 1 holds afterwards
    };
    // Pairs are key:value separated by commas. Whitespace around the numbers and text after the
    // second number are ignored, one trailing comma is allowed, and a repeated key keeps its later
    // value. An empty pair elsewhere, a missing side, a non-number or a value outside int refuses
    // the whole text and leaves the map empty.
    const Case cases[] = {
        {"1:2,2:3", true, {{1, 2}, {2, 3}}},
        {"1:2,", true, {{1, 2}}},
        {"1 : 2", true, {{1, 2}}},
        {" 1:\t2", true, {{1, 2}}},
        {"1:2x", true, {{1, 2}}},
        {"1:2:3", true, {{1, 2}}},
        {"1:2,1:5", true, {{1, 5}}},
        {"-3:+4", true, {{-3, 4}}},
        {"300:-1", true, {{300, -1}}},
        {"2147483647:-2147483648", true, {{2147483647, -2147483648}}},
        {"1:2,,3:4", false, {}},
        {",1:2", false, {}},
        {",", false, {}},
        {"1:2,,", false, {}},
        {"1", false, {}},
        {"1:", false, {}},
        {":2", false, {}},
        {"a:1", false, {}},
        {"1:b", false, {}},
        {"+-1:2", false, {}},
        {"2147483648:1", false, {}},
        {"1:-2147483649", false, {}},
        {"1:99999999999999999999", false, {}},
    };
    for (const auto& c : cases) {
        // Map 1 is seeded so the cases show it is cleared before filling, and map 0 is seeded so a
        // write to the wrong index would show.
        value_maps[1] = {{9, 9}};
        value_maps[0] = {{7, 7}};
        CoutCapture out;
        EXPECT_EQ(parse_map(c.text, 1), c.accepted) << c.text;
        EXPECT_EQ(value_maps[1], c.map) << c.text;
        EXPECT_EQ(value_maps[0], (Map{{7, 7}})) << c.text;
        // One line naming the text and the index is printed whether the text is accepted or
        // refused.
        EXPECT_EQ(out.lines(), (Lines{std::string("parse_map(") + c.text + ", 1)"})) << c.text;
    }
}

TEST_F(CommandLine, ParseMapOfEmptyTextChangesNothing)
{
    // Unlike other refused texts, which leave the target map empty, empty text is refused before
    // anything is printed or cleared.
    value_maps[0] = {{1, 2}};
    CoutCapture out;
    EXPECT_FALSE(parse_map("", 0));
    EXPECT_EQ(value_maps[0], (Map{{1, 2}}));
    EXPECT_EQ(out.text(), "");
}

TEST(StripExtension, CutsAtTheLastDot)
{
    // strip_extension cuts at the last dot anywhere in the string, even inside a directory part:
    // "dir.old/model" → "dir" and "./out" → "".
    const std::pair<const char*, const char*> cases[] = {
        {"body.kerdal", "body"}, {"a.b.c", "a.b"}, {"dir.old/model", "dir"}, {"./out", ""},
        {".kerdal", ""},         {"model", "model"}, {"", ""},             {"name.", "name"},
    };
    for (const auto& [name, stripped] : cases) EXPECT_EQ(strip_extension(name), stripped) << name;
}

TEST(OutputBase, CutsTheExtensionOfTheLastComponentOnly)
{
    // output_base looks only at the last path component and keeps a leading dot: ".merged" is
    // unchanged, ".merged.kerdal" → ".merged", "..m.x" → "..m".
    const std::pair<const char*, const char*> cases[] = {
        {"out.d/merged", "out.d/merged"}, {"../result", "../result"},       {"./result", "./result"},
        {".merged", ".merged"},           {".merged.kerdal", ".merged"},    {"out.d/.m", "out.d/.m"},
        {"..m.x", "..m"},                 {"out.foo", "out"},               {"a.b/c.d.kerdal", "a.b/c.d"},
        {"name.", "name"},                {"..", ".."},                     {"model", "model"},
        {"", ""},
    };
    for (const auto& [name, base] : cases) EXPECT_EQ(output_base(name), base) << name;
}

TEST(UsageText, TwentyLinesExactly)
{
    CoutCapture out;
    print_usage();
    // lines() alone would not show whether the last line ends with a newline, so that is checked
    // separately.
    EXPECT_EQ(out.text().back(), '\n');
    EXPECT_EQ(out.lines(), expected_console::usage);
}

TEST(VersionBlock, ThreeLines)
{
    CoutCapture out;
    print_version_block();
    EXPECT_EQ(out.text(), "--- version info:\n"
                          "VOXEL library version 0.9, build #1214, timestamp 2026/09/28 20:18:03\n"
                          "\n");
}

// The whole of LICENSE, line for line, with an empty line before and after.
TEST(LicenseNotice, IsTheTextOfLicenseBetweenEmptyLines)
{
    using expected_console::operator+;
    // The expected text is read from the source tree when the test runs, so any edit to the
    // licence file must also appear in print_license's output.
    const Lines license = testing_support::split_lines(testing_support::read_file(KERDAL_SOURCE_DIR "/LICENSE"));
    ASSERT_FALSE(license.empty());
    CoutCapture out;
    print_license();
    EXPECT_EQ(out.lines(), Lines{""} + license + Lines{""});
}

TEST(LicenseNotice, NamesTheProjectYearAndGrant)
{
    CoutCapture out;
    print_license();
    const auto text = out.text();
    // These spot checks still name the licence, holder and grant if the full-text comparison is
    // ever loosened.
    EXPECT_NE(text.find("MIT License"), std::string::npos);
    EXPECT_NE(text.find("Copyright (c) 2026 The kerdal_merge developers"), std::string::npos);
    EXPECT_NE(text.find("Permission is hereby granted, free of charge"), std::string::npos);
}

} // namespace
