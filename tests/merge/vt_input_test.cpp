// A merge whose first input is named *.vt: the program opens a.kerdal and
// parses it with the vt reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"
#include "voxel/formats/voxel_io.h"

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

// Writes a 3 x 2 x 2 grid holding values to path, as vt or as kerdal version 2.
void write_model(const std::filesystem::path& path, const std::string& values, bool as_vt)
{
    CoutCapture quiet;
    // 3 x 2 x 2 makes twelve voxels, so each values string below holds twelve bytes.
    Voxels g(3, 2, 2, 0);
    std::copy(values.begin(), values.end(), g.voxels.data());
    VoxelFile f(&g, "model");
    // Version 2 gives the kerdal header "#kerdal 2", which the program reports as "file 2 version:
    // 2".
    f.version = 2;
    f.filename = path.string();
    // Setting the output by hand writes the bytes under path itself, so vt content can sit behind
    // a .kerdal name.
    f.out = std::make_unique<OutputFile>(path.string(), OutputFile::Create::in_place);
    ASSERT_EQ(as_vt ? f.write_vt() : f.write_kerdal(), 1);
}

// a and b each set six voxels and overlap at three of them, so the merge sets 6 + 6 - 3 = 9 of the
// 12.
const std::string a_values = bytes({1, 1, 0, 0, 5, 5, 0, 0, 0, 200, 1, 0});
const std::string b_values = bytes({0, 2, 2, 0, 5, 0, 0, 7, 0, 0, 1, 1});

// The console from the first input's read on (the banner and settings echo
// are the program tests' business).
Lines from_first_read(const RunResult& r, const std::string& first_name)
{
    // Masking makes the timer's stop line read "#" seconds, so it compares equal on every run.
    const Lines all = split_lines(mask_timer_seconds(r.output));
    const std::string start = "  filename: [" + first_name + "]";
    // rfind at position 0 is a starts-with test, which matches the line whatever extension
    // follows; if no line matches, the result is empty.
    auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    return Lines(it, all.end());
}

} // namespace

TEST(VtInput, MergeReadsTheFirstInputWithTheVtReader)
{
    // The extension's case does not change the reader: all three choose vt, and the echo keeps the
    // case as typed.
    for (const std::string ext : {"vt", "VT", "vT"}) {
        SCOPED_TRACE(ext);
        ScratchDir dir;
        write_model(dir / "a.kerdal", a_values, /*as_vt=*/true);
        write_model(dir / "b.kerdal", b_values, /*as_vt=*/false);

        const RunResult r = run_program(KERDAL_MERGE_EXE, {"a." + ext, "b.kerdal"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(from_first_read(r, "a"), (Lines{
                                                "  filename: [a], extension: [" + ext + "]",
                                                "d x h x w = [2 x 2 x 3]",
                                                "Voxels::init(3, 2, 2, 0)",
                                                "  read 3 voxels, 0 types",
                                                "file 1 version: 0",
                                                "       dimensions (w x h x d): 3 x 2 x 2",
                                                "",
                                                "  filename: [b], extension: [kerdal]",
                                                "reading kerdal version 2",
                                                "  unrecognized keyword [#], skipping",
                                                "Voxels::init(3, 2, 2, 0)",
                                                "  read 6 voxels",
                                                "  voxel values seen: 0 1 2 5 7 ",
                                                "file 2 version: 2",
                                                "       dimensions (w x h x d): 3 x 2 x 2",
                                                "",
                                                "Voxels::merge",
                                                "  output filetype: kerdal",
                                                "VoxelFile::write_file(merged.kerdal)",
                                                "Wrote 9 set voxels out of 12, in 20 bytes",
                                                "Timer [main timer] stopped at # seconds",
                                            }));
        // Overlaps (voxels 1, 4, 10) get 1; the rest keep the value of the
        // input that has them.
        const std::string merged = bytes({1, 2, 2, 1, 0, 1, 1, 1, 5, 1, 0, 1, 7, 1, 0, 1, 200, 1, 1, 2});
        // The data holds (value, run length) byte pairs over the merged values 1 1 2 0 1 5 0 7 0
        // 200 1 1: (1,2) (2,1) (0,1) (1,1) (5,1) (0,1) (7,1) (0,1) (200,1) (1,2), ten pairs, which
        // are the 20 bytes the console reports; dim lists d h w, so it reads 2 2 3 for a grid 3
        // wide.
        EXPECT_EQ(read_file(dir / "merged.kerdal"), "#kerdal 2\n# " + std::string(VoxelFile::default_comment) +
                                                        "\ndim 2 2 3\ntranslate 0 0 0\nscale 1\ndata\n" + merged);
        // Only the first four bytes are checked, enough to show the vt header is still in place.
        EXPECT_EQ(read_file(dir / "a.kerdal").substr(0, 4), "#vt\n") << "the input was changed";
    }
}

// A kerdal file behind a *.vt name is refused by the vt reader: the first
// grid stays empty and the run ends in the dimension error, writing nothing.
TEST(VtInput, KerdalContentBehindAVtNameIsRefused)
{
    ScratchDir dir;
    // Both files hold kerdal content; only the name given on the command line sends the first one
    // to the vt reader.
    write_model(dir / "a.kerdal", a_values, /*as_vt=*/false);
    write_model(dir / "b.kerdal", b_values, /*as_vt=*/false);

    const RunResult r = run_program(KERDAL_MERGE_EXE, {"a.vt", "b.kerdal"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const Lines lines = from_first_read(r, "a");
    // Guards the slice of the first five lines against a shorter output.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5), (Lines{
                                                            "  filename: [a], extension: [vt]",
                                                            "Error: first line reads [#kerdal] instead of [#vt]",
                                                            "file 1 version: 0",
                                                            "       dimensions (w x h x d): 0 x 0 x 0",
                                                            "",
                                                        }));
    // The empty first grid against b's 3 x 2 x 2 is what produces this error.
    EXPECT_NE(std::find(lines.begin(), lines.end(), ">>>> Error: input files must have the same dimensions."),
              lines.end());
    // A failed run leaves no result, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "merged.kerdal"));
}
