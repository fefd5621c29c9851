/*
 * Tests the PPM slice writer, which writes a grid's depth-zero slice as a binary P6 image: white
 * where a voxel is nonzero, black where it is zero, with grid row zero at the bottom. Writes go
 * through write_grid or a VoxelFile set up by hand, and each check compares the printed lines and
 * the pixel bytes rebuilt by p6. Refusals must close the stream and leave the file empty. Output
 * handed to the binding must receive the image with no file opened by name, and netpbm's pamfile
 * and pnmtopnm must read the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "tests/voxel/formats/find_program.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// This line is printed after every saved image, on success and on failure alike; the tests also
// check that no test.jpg appears.
const std::string jpeg_line = "Error: Image class was compiled with JPEG support disabled";

// slice is passed as the requested slice, and the 0 goes through to write_grid unchanged.
Written write_slice(Voxels& g, const std::filesystem::path& base, int slice)
{
    return write_grid(g, base, VoxelFile::FILETYPE_PPM, 0, slice);
}

// A P6 file of width x height white (set) and black pixels, rows top to
// bottom.
std::string p6(int width, int height, const std::vector<std::string>& rows)
{
    // For one-digit sizes this header is 11 bytes, which is why the tests use substr(11) to keep
    // only the pixels.
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (const auto& row : rows)
        for (char c : row) s += c == '#' ? std::string(3, '\xff') : std::string(3, '\0');
    return s;
}

} // namespace

// Only voxel 0 (width 0, height 0) is set. Since rows are written top to bottom, it lands first in
// the last row, so the 18 pixel bytes equal "..." over "#..".
TEST(PpmSliceFormat, FirstSliceWithRowZeroAtTheBottom)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 3, 2, 1, [](std::size_t i) { return std::uint8_t{i == 0}; });
    const Written w = write_slice(g, dir / "slice", 0);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + w.path + ")", "VoxelFile::write_ppm",
                                                 "  got dimensions: 3, 2, 1", "  creating image of size 3 x 2",
                                                 "save_ppm_file(" + w.path + ")", jpeg_line}));
    EXPECT_EQ(w.bytes.substr(w.bytes.size() - 18), p6(3, 2, {"...", "#.."}).substr(11));
    EXPECT_FALSE(std::filesystem::exists(dir / "test.jpg"));
    EXPECT_FALSE(std::filesystem::exists("test.jpg"));
}

TEST(PpmSliceFormat, AlwaysSliceZeroWhateverTheIndex)
{
    ScratchDir dir;
    Voxels g;
    // Depth 4: slice 0 has voxel (height 1, width 0) of value 17; slice 2 is full.
    fill_grid(g, 2, 2, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i == 2 ? 17 : i / 4 == 2 ? 1 : 0); });
    // Asking for slice 2, the full one, still writes slice 0: only the top-left pixel (height 1,
    // width 0) is white.
    const Written w = write_slice(g, dir / "deep", 2);
    EXPECT_EQ(w.result, 1);
    const std::string picture = p6(2, 2, {"#.", ".."});
    EXPECT_EQ(w.bytes.substr(w.bytes.size() - 12), picture.substr(picture.size() - 12));
}

// A slice index of -1 is refused before the dimensions are printed; a zero depth or width is
// refused after them.
TEST(PpmSliceFormat, RefusalsCloseTheStreamAndMakeNoImage)
{
    ScratchDir dir;
    struct Case {
        int w, h, d, slice;
        std::vector<std::string> lines;
    };
    for (const Case& c :
         {Case{2, 2, 1, -1, {"Error: can only write an image file when voxelizing to a single slice"}},
          Case{4, 3, 0, 0, {"  got dimensions: 4, 3, 0", "Error: the grid has no slice to write"}},
          Case{0, 3, 2, 0, {"  got dimensions: 0, 3, 2", "Error: the grid has no slice to write"}}}) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [](std::size_t) { return std::uint8_t{1}; });
        // Putting depth and width in the name keeps the three files apart.
        VoxelFile f(&g, (dir / ("refused" + std::to_string(c.d) + std::to_string(c.w))).string());
        f.slice_index = c.slice;
        CoutCapture out;
        ASSERT_TRUE(f.open_for_writing(VoxelFile::FILETYPE_PPM));
        EXPECT_EQ(f.write_file(), 0);
        auto expected = c.lines;
        expected.insert(expected.begin(), {"VoxelFile::write_file(" + f.filename + ")", "VoxelFile::write_ppm"});
        EXPECT_EQ(out.lines(), expected);
        // Afterwards the stream is either gone or closed, and the file reads back empty.
        EXPECT_TRUE(!f.out || !f.out->is_open());
        EXPECT_EQ(read_file(f.filename), "");
    }
}

// The image goes into the binding's own output, whatever that is: a stream
// handed in gets it, a failing one is reported, and nothing is opened by name.
TEST(PpmSliceFormat, TheImageGoesIntoTheBindingsOwnOutput)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 3, 2, 1, [](std::size_t i) { return std::uint8_t{i == 0}; });
    // The writer's header has a space after P6, so the 30 expected bytes are that header plus the
    // 18 pixel bytes from p6, which fits the 64-byte buffer.
    const std::string picture = "P6 \n3 2\n255\n" + p6(3, 2, {"...", "#.."}).substr(11);
    const auto lines_for = [](const std::string& name, const std::vector<std::string>& failure) {
        std::vector<std::string> lines = {"VoxelFile::write_file(" + name + ")", "VoxelFile::write_ppm",
                                          "  got dimensions: 3, 2, 1", "  creating image of size 3 x 2",
                                          "save_ppm_file(" + name + ")"};
        lines.insert(lines.end(), failure.begin(), failure.end());
        lines.push_back(jpeg_line);
        return lines;
    };
    // Uses one real path and one empty name. With fmemopen output already in place, neither may
    // create a file, which the empty scratch directory and the missing .ppm confirm.
    for (const std::string& name : {(dir / "slice.ppm").string(), std::string()}) {
        SCOPED_TRACE(name);
        std::array<char, 64> memory{};
        VoxelFile f(&g, "slice");
        f.slice_index = 0;
        f.filetype = VoxelFile::FILETYPE_PPM;
        f.filename = name;
        f.out = std::make_unique<OutputFile>(fmemopen(memory.data(), memory.size(), "wb"));
        ASSERT_TRUE(f.out->is_open());
        CoutCapture out;
        EXPECT_EQ(f.write_file(), 1);
        EXPECT_EQ(out.lines(), lines_for(name, {}));
        EXPECT_EQ(std::string(memory.data(), picture.size()), picture);
    }
    EXPECT_FALSE(std::filesystem::exists(".ppm"));
    EXPECT_TRUE(names_in(dir.path()).empty());

    VoxelFile full(&g, "full");
    full.slice_index = 0;
    full.filetype = VoxelFile::FILETYPE_PPM;
    full.filename = "/dev/full";
    // Opened in place on the device, the write fails, and the error line comes between
    // save_ppm_file and the JPEG line.
    full.out = std::make_unique<OutputFile>(full.filename, OutputFile::Create::in_place);
    ASSERT_TRUE(full.out->is_open());
    CoutCapture out;
    EXPECT_EQ(full.write_file(), 0);
    EXPECT_EQ(out.lines(), lines_for("/dev/full", {"Error writing [/dev/full]"}));
}

TEST(PpmSliceFormat, NetpbmReadsTheSlice)
{
    ScratchDir dir;
    Voxels g;
    // Slice 1 is requested but slice 0 is written; voxels with i % 3 == 0 are black and the rest
    // white.
    fill_grid(g, 5, 3, 2, [](std::size_t i) { return static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i); });
    const Written w = write_slice(g, dir / "netpbm", 1);
    ASSERT_EQ(w.result, 1);
    const std::string pamfile = find_program({"pamfile"}), pnmtopnm = find_program({"pnmtopnm"});
    ASSERT_FALSE(pamfile.empty() || pnmtopnm.empty()) << "netpbm (pamfile, pnmtopnm) is missing";
    const auto info = run_program(pamfile, {w.path}, dir.path());
    ASSERT_EQ(info.status, 0) << info.errors;
    EXPECT_NE(info.output.find("PPM raw, 5 by 3  maxval 255"), std::string::npos) << info.output;
    const auto plain = run_program(pnmtopnm, {"-plain", w.path}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.errors;
    // Rows top to bottom: height 2, 1, 0; storage index y * 5 + x.
    std::vector<std::string> expected = {"P3", "5 3", "255"};
    for (int y = 2; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < 5; ++x) row += std::string(row.empty() ? "" : " ") + ((y * 5 + x) % 3 == 0 ? "0 0 0" : "255 255 255");
        expected.push_back(row);
    }
    // Compares word by word, so any difference in how pnmtopnm breaks plain rows into lines does
    // not matter.
    auto words = [](const std::vector<std::string>& lines) {
        std::string all;
        for (const auto& l : lines) all += l + " ";
        std::istringstream in(all);
        std::vector<std::string> out;
        for (std::string word; in >> word;) out.push_back(word);
        return out;
    };
    EXPECT_EQ(words(plain.lines()), words(expected));
}
