/*
 * Checks the BMP writer of Image byte for byte: the little-endian helpers, the exact header and
 * row layout, the size fields over several widths, how grey and four-byte pixels are written, and
 * each refusal. save_bmp runs one save under a console capture and then reads the file back, so
 * every test compares the return value, the printed lines and the bytes on disk together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/little_endian.h"
#include "tests/image/image_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using namespace image_testing;

namespace {

// Builds the value from the four bytes at offset at, with the byte at at + 3 highest, as the
// header stores them little-endian; file.at throws when the file is shorter than at + 4 bytes.
std::uint32_t field(const std::string& file, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(file.at(at + static_cast<std::size_t>(k)));
    return v;
}

struct Saved {
    int result = 0;
    std::vector<std::string> lines;
    std::string file;
};

Saved save_bmp(const Image& img, const std::filesystem::path& path)
{
    Saved s;
    {
        CoutCapture out;
        s.result = img.save_bmp_file(path.string());
        s.lines = out.lines();
    }
    // Not through the link to /dev/full, which never ends.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) s.file = read_file(path);
    return s;
}

TEST(LittleEndian, FourBytesLowFirst)
{
    std::ostringstream out;
    write_int32(-2, out);
    write_uint32(54, out);
    write_uint32(0x01020304u, out);
    write_int32(INT32_MIN, out);
    // -2 is 0xFFFFFFFE and INT32_MIN is 0x80000000, so their lowest bytes, 254 and 0, come first.
    EXPECT_EQ(out.str(), bytes({254, 255, 255, 255, 54, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 128}));
}

TEST(BmpWriter, ExactFile)
{
    ScratchDir dir;
    Image img(2, 2, 3);
    for (std::size_t i = 0; i < 12; ++i) img.data[i] = static_cast<std::uint8_t>(i + 1);
    const Saved s = save_bmp(img, dir / "out.bmp");
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.lines, std::vector<std::string>{"Image::save_bmp_file(" + (dir / "out.bmp").string() + ")"});
    // File size 70 is the 54 header bytes plus 16 row bytes, and the same 16 appears again as the
    // image size.
    const std::string header = bytes({'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                                      1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x6D, 0x0B, 0, 0, 0x6D, 0x0B, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0});
    // Bottom row first, blue green red, each row padded to 8 bytes.
    const std::string rows = bytes({3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0});
    EXPECT_EQ(s.file, header + rows);
}

TEST(BmpWriter, RowLengthsAndSizeFields)
{
    ScratchDir dir;
    struct Case {
        int width, height;
        std::size_t row;
    };
    // row is three bytes a pixel rounded up to a multiple of four: width 5 gives 15, padded to 16;
    // width 17 gives 51, padded to 52; width 4 gives 12 and needs no padding.
    for (const Case c : {Case{1, 1, 4}, Case{2, 1, 8}, Case{3, 1, 12}, Case{4, 1, 12}, Case{5, 3, 16}, Case{0, 0, 0},
                         Case{1, 17, 4}, Case{17, 1, 52}}) {
        const Saved s = save_bmp(scrambled(c.width, c.height, 3), dir / "out.bmp");
        ASSERT_EQ(s.result, 1);
        const std::size_t raster = c.row * static_cast<std::size_t>(c.height);
        ASSERT_EQ(s.file.size(), 54 + raster) << c.width << " x " << c.height;
        // Offsets 2, 34, 18 and 22 hold the file size, the image size, the width and the height.
        EXPECT_EQ(field(s.file, 2), 54 + raster);
        EXPECT_EQ(field(s.file, 34), raster);
        EXPECT_EQ(field(s.file, 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(field(s.file, 22), static_cast<std::uint32_t>(c.height));
        // Padding bytes are zero.
        for (std::size_t y = 0; y < static_cast<std::size_t>(c.height); ++y)
            for (std::size_t k = 3 * static_cast<std::size_t>(c.width); k < c.row; ++k)
                EXPECT_EQ(s.file[54 + y * c.row + k], '\0');
    }
}

TEST(BmpWriter, GreyAndAlphaImages)
{
    ScratchDir dir;
    Image grey(1, 1, 1);
    grey.data[0] = 77;
    // A grey byte is repeated as blue, green and red. The four-byte pixel drops byte 3 and
    // reverses the other three, and one padding byte follows.
    EXPECT_EQ(save_bmp(grey, dir / "g.bmp").file.substr(54), bytes({77, 77, 77, 0}));
    Image rgba(1, 1, 4);
    for (std::size_t i = 0; i < 4; ++i) rgba.data[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(save_bmp(rgba, dir / "a.bmp").file.substr(54), bytes({3, 2, 1, 0}));
}

TEST(BmpWriter, FailuresAreReportedAndRefusedImagesLeaveNoFile)
{
    ScratchDir dir;
    const auto missing = (dir / "missing" / "a.bmp").string();
    const Saved cannot = save_bmp(scrambled(2, 2, 3), missing);
    EXPECT_EQ(cannot.result, 0);
    EXPECT_EQ(cannot.lines, (std::vector<std::string>{"Image::save_bmp_file(" + missing + ")", "error creating [" + missing + "]"}));

    // Opening /dev/full succeeds but every write to it fails, so this case reaches the write error
    // rather than the create error.
    std::filesystem::create_symlink("/dev/full", dir / "full.bmp");
    const Saved full = save_bmp(scrambled(2, 2, 3), dir / "full.bmp");
    EXPECT_EQ(full.result, 0);
    EXPECT_EQ(full.lines.at(1), "Error writing [" + (dir / "full.bmp").string() + "]");

    Image none = scrambled(2, 2, 3);
    none.data.reset();
    const Saved unstored = save_bmp(none, dir / "none.bmp");
    EXPECT_EQ(unstored.result, 0);
    EXPECT_EQ(unstored.lines.at(1), "error: no pixel storage to write to [" + (dir / "none.bmp").string() + "]");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.bmp"));

    // Its 32-bit size fields cannot hold more than 4 GiB of rows (storage is
    // lazy: nothing of the 2 GiB is touched).
    const Image huge(65536, 32767, 1);
    // Written at three bytes a pixel, a row is 196608 bytes, and 32767 rows make 6442254336, more
    // than the 4294967296 a 32-bit field can count. The pixel count itself, 2147418112, still fits
    // an int.
    ASSERT_EQ(huge.nr_pixels, 65536 * 32767);
    const Saved big = save_bmp(huge, dir / "big.bmp");
    EXPECT_EQ(big.result, 0);
    EXPECT_EQ(big.lines.at(1), "error: 65536 x 32767 pixels do not fit a BMP file [" + (dir / "big.bmp").string() + "]");
    EXPECT_FALSE(std::filesystem::exists(dir / "big.bmp"));
}

} // namespace
