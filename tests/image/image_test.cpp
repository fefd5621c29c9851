/*
 * Checks Image construction, size limits, pixel access and index arithmetic with GoogleTest. Each
 * test builds small images, calls one group of methods and compares raw bytes through the local
 * bytes_of. CoutCapture collects what the class prints, so error lines can be matched exactly. The
 * cases fix the rules a caller relies on: the byte count must fit in an int, coordinates outside
 * the image write nothing and read as black, and index helpers return -1 rather than an overflowed
 * value.
 */
#include "image/Image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testing_support::CoutCapture;

namespace {

// Copies the pixel storage into a vector so that whole images can be compared with EXPECT_EQ;
// storage of size 0 gives an empty vector.
std::vector<std::uint8_t> bytes_of(const Image& img) { return {img.data.data(), img.data.data() + img.data.size()}; }

// The one-argument constructor sets only bytes per pixel and the name "(no name)", while the sized
// one allocates zeroed bytes with an empty name. The copy takes the size and the bytes but neither
// the name nor the bounding box, so copy.name is "" even though img.name was changed before
// copying.
TEST(ImageConstruction, SizesNamesAndCopies)
{
    const Image bare(3);
    EXPECT_EQ(bare.name, "(no name)");
    EXPECT_TRUE(bare.data.empty());
    EXPECT_EQ(bare.width, 0);
    EXPECT_EQ(bare.nr_pixels, 0);

    Image img(4, 2, 3);
    EXPECT_EQ(img.name, "");
    ASSERT_EQ(img.data.size(), 24u);
    EXPECT_EQ(bytes_of(img), std::vector<std::uint8_t>(24, 0));
    EXPECT_EQ(img.nr_pixels, 8);

    img.name = "(no name)";
    img.fill(0x1234);  // low 8 bits
    img.min_x = 2;
    const Image copy(img);
    EXPECT_EQ(copy.name, "");
    EXPECT_EQ(copy.width, 4);
    EXPECT_EQ(copy.height, 2);
    EXPECT_EQ(bytes_of(copy), std::vector<std::uint8_t>(24, 0x34));
    EXPECT_NE(copy.data.data(), img.data.data());
    EXPECT_EQ(copy.min_x, 0);  // the bounding box is not copied

    // init keeps name and bounding box, replaces the storage.
    ASSERT_TRUE(img.init(2, 2, 4));
    EXPECT_EQ(img.name, "(no name)");
    EXPECT_EQ(img.min_x, 2);
    EXPECT_EQ(bytes_of(img), std::vector<std::uint8_t>(16, 0));
}

// A refused init empties the storage and zeroes width, height and nr_pixels. The expected
// bytes_per_pixel shows that a valid count is stored even when the size is refused, while an
// invalid count leaves the previous 4.
TEST(ImageConstruction, RefusesSizesItCannotIndex)
{
    struct Case {
        int w, h, bpp;
        const char* line;
    };
    // 65536 * 32768 * 1 is 2^31, one past INT_MAX, and (INT_MAX / 3 + 1) * 3 is 2147483649, so
    // both just cross the bound.
    const Case cases[] = {
        {-1, 2, 3, "Image::init(-1, 2, 3) error: invalid size"},
        {2, -1, 3, "Image::init(2, -1, 3) error: invalid size"},
        {2, 2, 2, "Image::init(2, 2, 2) error: bytes per pixel must be 1, 3 or 4"},
        {2, 2, 0, "Image::init(2, 2, 0) error: bytes per pixel must be 1, 3 or 4"},
        {2, 2, -1, "Image::init(2, 2, -1) error: bytes per pixel must be 1, 3 or 4"},
        // The byte count must be an int: byte indices are ints.
        {65536, 32768, 1, "Image::init(65536, 32768, 1) error: invalid size"},
        {INT_MAX / 3 + 1, 1, 3, "Image::init(715827883, 1, 3) error: invalid size"},
        // However far past it: the byte count never wraps into a small one.
        {2000000000, 2000000000, 3, "Image::init(2000000000, 2000000000, 3) error: invalid size"},
        {INT_MAX, INT_MAX, 4, "Image::init(2147483647, 2147483647, 4) error: invalid size"},
    };
    for (const Case& c : cases) {
        // Each case starts from a valid 2 x 3 x 4 image, so the checks show what a refused init
        // clears.
        Image img(2, 3, 4);
        CoutCapture out;
        EXPECT_FALSE(img.init(c.w, c.h, c.bpp));
        EXPECT_EQ(out.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(img.width, 0);
        EXPECT_EQ(img.height, 0);
        EXPECT_EQ(img.nr_pixels, 0);
        EXPECT_TRUE(img.data.empty());
        EXPECT_EQ(img.bytes_per_pixel, c.bpp == 2 || c.bpp <= 0 ? 4 : c.bpp);
    }
    {
        CoutCapture out;
        // The constructors report under their own names and fall back to 3 bytes per pixel when
        // given an invalid count.
        const Image img(5, 5, 2);
        EXPECT_EQ(out.lines(), std::vector<std::string>{"Image::Image(5, 5, 2) error: bytes per pixel must be 1, 3 or 4"});
        EXPECT_TRUE(img.data.empty());
        EXPECT_EQ(img.nr_pixels, 0);
        EXPECT_EQ(img.bytes_per_pixel, 3);
    }
    {
        CoutCapture out;
        const Image img(7);
        EXPECT_EQ(out.lines(), std::vector<std::string>{"Image::Image(7) error: bytes per pixel must be 1, 3 or 4"});
        EXPECT_EQ(img.bytes_per_pixel, 3);
    }
    // The largest byte count that is an int is taken (storage comes lazily).
    Image big(1);
    // INT_MAX * 1 * 1 equals the bound exactly, so it is accepted where one more byte would not
    // be.
    EXPECT_TRUE(big.init(INT_MAX, 1, 1));
    EXPECT_EQ(big.data.size(), std::size_t{INT_MAX});
}

TEST(ImageConstruction, CopyPixelsNeedsEnoughSourceBytes)
{
    // A larger source is enough: the 27 bytes of the 3 x 3 source fill all 12 bytes of the target.
    // A 1 x 1 source of 3 bytes is refused, and the target keeps what it had.
    Image img(2, 2, 3);
    Image source(3, 3, 3);
    source.fill(9);
    img.copy_pixels(source);
    EXPECT_EQ(bytes_of(img), std::vector<std::uint8_t>(12, 9));

    const Image small(1, 1, 3);
    CoutCapture out;
    img.copy_pixels(small);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"Image::copy_pixels error: the source holds 3 of the 12 bytes needed"});
    EXPECT_EQ(bytes_of(img), std::vector<std::uint8_t>(12, 9));
}

TEST(ImagePixels, ByBytesPerPixel)
{
    // Pixel (x, y) starts at byte (y * width + x) * bytes_per_pixel, so (1, 1) of a 2 x 2 RGB
    // image covers bytes 9 to 11.
    Image rgb(2, 2, 3);
    rgb.set_pixel(1, 1, 10, 20, 30, 40);  // alpha ignored
    EXPECT_EQ(bytes_of(rgb), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30}));
    rgb.set_alpha(0, 0, 99);  // no alpha byte: nothing
    EXPECT_EQ(rgb.data[3], 0);
    std::uint8_t c[3];
    rgb.get_pixel(1, 1, c);
    EXPECT_EQ(std::vector<int>(c, c + 3), (std::vector<int>{10, 20, 30}));

    Image rgba(2, 1, 4);
    rgba.set_pixel(0, 0, 1, 2, 3, 4);
    rgba.set_alpha(1, 0, 5);
    // set_pixel_at takes a byte index and writes bytes_per_pixel bytes from it, so writing at 4
    // covers bytes 4 to 7 and replaces the alpha 5 just set at byte 7 with 9.
    rgba.set_pixel_at(4, 6, 7, 8, 9);
    EXPECT_EQ(bytes_of(rgba), (std::vector<std::uint8_t>{1, 2, 3, 4, 6, 7, 8, 9}));

    Image grey(2, 1, 1);
    grey.set_pixel(1, 0, 77, 1, 2, 3);  // red is the grey value
    grey.set_alpha(1, 0, 9);
    EXPECT_EQ(bytes_of(grey), (std::vector<std::uint8_t>{0, 77}));
    std::uint8_t r = 0, g = 0, b = 0;
    // A grey pixel reads back as the same value in all three channels.
    grey.get_pixel(1, 0, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), (std::vector<int>{77, 77, 77}));
}

TEST(ImagePixels, NothingOutsideTheArray)
{
    // Each coordinate lies outside 0..width-1 or 0..height-1, the int extremes included. Writes
    // change nothing, and get_pixel sets its outputs to 0 rather than leaving the 1s.
    Image img(2, 2, 3);
    img.fill(5);
    const auto before = bytes_of(img);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {2, 1}, {0, 2}, {INT_MAX, INT_MAX}, {INT_MIN, 0}}) {
        img.set_pixel(x, y, 1, 2, 3, 4);
        img.set_alpha(x, y, 1);
        std::uint8_t r = 1, g = 1, b = 1;
        img.get_pixel(x, y, r, g, b);
        EXPECT_EQ(r + g + b, 0) << x << "," << y;
    }
    // A row past the end wraps inside the array, as the linear layout has it.
    img.set_pixel(2, 0, 8, 8, 8);
    // x = 2 on a 2-wide image gives (0 * 2 + 2) * 3 = 6, the first byte of pixel (0, 1).
    EXPECT_EQ(img.data[6], 8);
    img.fill(5);
    // A byte index is refused unless all of its pixel's bytes fit: 10 would need bytes 10 to 12 of
    // a 12-byte array.
    for (int i : {-1, 10, 12, INT_MAX, INT_MIN}) img.set_pixel_at(i, 1, 2, 3);
    EXPECT_EQ(bytes_of(img), before);
    img.set_pixel_at(9, 1, 2, 3);  // the last three bytes
    EXPECT_EQ(img.data[11], 3);

    // Without storage (after a JPEG load) there are no pixels at all.
    Image none(2, 2, 3);
    // reset drops the storage but keeps width, height and nr_pixels, which is the state
    // lacks_storage reports. Pixel calls then write nothing and read 0, and a copy keeps nr_pixels
    // 4 with empty data.
    none.data.reset();
    none.set_pixel(0, 0, 1, 2, 3);
    std::uint8_t r = 1, g = 1, b = 1;
    none.get_pixel(0, 0, r, g, b);
    EXPECT_EQ(r + g + b, 0);
    EXPECT_TRUE(none.lacks_storage());
    const Image copy(none);
    EXPECT_TRUE(copy.data.empty());
    EXPECT_EQ(copy.nr_pixels, 4);
}

TEST(ImageIndex, CoordinatesAndIndices)
{
    // get_xy takes a byte index: 14 / 3 is pixel 4, which on a 4-wide image is x 0, y 1. With
    // width 0 both outputs become -1.
    const Image img(4, 3, 3);
    int x = 0, y = 0;
    img.get_xy(14, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
    const Image no_width(0, 3, 3);
    no_width.get_xy(14, x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);

    // get_index rounds the coordinates to the nearest pixel and multiplies the pixel number by
    // step, where -1 stands for bytes_per_pixel. (2.5, 0.49) rounds to (3, 0), giving 3 * 3 = 9,
    // and (3, 1) with step 2 gives 13 * 2 = 26. A negative result such as -2 is returned, not
    // refused.
    const Image wide(10, 2, 3);
    EXPECT_EQ(wide.get_index(2.5, 0.49, -1), 9);
    EXPECT_EQ(wide.get_index(3, 1, -1), 39);
    EXPECT_EQ(wide.get_index(3, 1, 2), 26);
    EXPECT_EQ(wide.get_index(-1.6, 0.0, 1), -2);
    // Beyond an int, or NaN: -1.
    EXPECT_EQ(wide.get_index(INT_MAX, 0, -1), -1);
    // INT_MAX rows of width 10 go past an int.
    EXPECT_EQ(wide.get_index(0, INT_MAX, 1), -1);
    // 2^34 pixels times -2^31 bytes would wrap to 0 in 64 bits.
    const Image row(16, 1, 3);
    EXPECT_EQ(row.get_index(0, 1 << 30, INT_MIN), -1);
    // A step of 0 makes every index 0, even from the most negative coordinates.
    EXPECT_EQ(row.get_index(INT_MIN, INT_MIN, 0), 0);
    EXPECT_EQ(wide.get_index(1e10, 0.0, 1), -1);
    EXPECT_EQ(wide.get_index(std::nan(""), 0.0, 1), -1);
    EXPECT_EQ(wide.get_index(0.0, -1e300, 1), -1);
}

TEST(ImageIndex, NeighboursAtTheBorder)
{
    const Image img(3, 3, 3);  // pixels 0-8, byte indices 0-24
    struct Case {
        int index, direction, step, result;
        const char* line;  // error line, or null
    };
    // From byte 12, the centre pixel (1, 1) of a 3 x 3 RGB image, each direction adds a fixed byte
    // offset without checking the column, so 9 moving left reaches 6 at the end of the row below.
    // Only a result outside the image, or an unknown direction, gives -1 together with a line
    // naming the value it would have been. INT_MAX + 12 is printed as 2147483659, so that value is
    // computed past int.
    const Case cases[] = {
        {12, 0, -1, 6, nullptr},   // centre: lower right
        {12, 1, -1, 3, nullptr},   // below
        {12, 2, -1, 0, nullptr},   // lower left
        {12, 3, -1, 9, nullptr},   // left
        {12, 4, -1, 15, nullptr},  // right, as 5
        {12, 5, -1, 15, nullptr},
        {12, 6, -1, 18, nullptr},
        {12, 7, -1, 21, nullptr},
        {12, 8, -1, 24, nullptr},
        {9, 3, -1, 6, nullptr},  // left of column 0: the end of the row below
        {0, 3, -1, -1, "  error: Image::get_nb_index would return -3"},
        {0, 9, -1, -1, "  error: Image::get_nb_index would return -1"},
        {0, -1, -1, -1, "  error: Image::get_nb_index would return -1"},
        {0, 5, -1, 3, nullptr},
        {24, 5, -1, -1, "  error: Image::get_nb_index would return 27"},
        {24, 7, -1, -1, "  error: Image::get_nb_index would return 33"},
        {4, 5, 1, 5, nullptr},  // pixel indices with step 1
        {8, 5, 1, -1, "  error: Image::get_nb_index would return 9"},
        {INT_MAX, 8, -1, -1, "  error: Image::get_nb_index would return 2147483659"},
    };
    for (const Case& c : cases) {
        CoutCapture out;
        EXPECT_EQ(img.get_nb_index(c.index, c.direction, c.step), c.result) << c.index << " " << c.direction;
        EXPECT_EQ(out.lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    // get_nb4_index maps k = 0..3 to directions 1, 3, 5 and 7: below, left, right and above.
    for (int k = 0; k < 4; ++k) {
        CoutCapture out;
        EXPECT_EQ(img.get_nb4_index(12, k, -1), img.get_nb_index(12, 1 + 2 * k, -1));
    }
    // A k outside 0..3 gives -1 with the same line as an unknown direction.
    for (int k : {-1, 4}) {
        CoutCapture out;
        EXPECT_EQ(img.get_nb4_index(12, k, -1), -1);
        EXPECT_EQ(out.lines(), std::vector<std::string>{"  error: Image::get_nb_index would return -1"});
    }
}

} // namespace
