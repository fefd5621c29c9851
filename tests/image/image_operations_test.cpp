/*
 * Exercises Image's pixel operations through the bytes they leave and the lines they print: byte
 * maps, geometry, drawing, bounding boxes, the blue printout and the scans that need three bytes a
 * pixel. from_bytes builds an image from a byte list, bytes_of reads it back, and lines_of
 * captures the console around one call, so each case checks both pixels and log. Refusals (an
 * invalid size, a short source, the wrong pixel size, storage reset to empty) must leave bytes and
 * dimensions as they were and print only the lines listed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image/Image.h"
#include "tests/image/image_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using namespace image_testing;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// The console lines of f.
Lines lines_of(const std::function<void()>& f)
{
    CoutCapture out;
    f();
    return out.lines();
}

Image from_bytes(int width, int height, int bpp, const Bytes& b)
{
    Image img(width, height, bpp);
    // std::copy writes all of b from the start of the storage, so callers pass exactly width x
    // height x bpp bytes.
    std::copy(b.begin(), b.end(), img.data.data());
    return img;
}

// The pixels whose bytes 0-2 are rgb, as (x, y).
std::set<std::pair<int, int>> pixels_of(const Image& img, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t c[3];
            img.get_pixel(x, y, c);
            if (c[0] == r && c[1] == g && c[2] == b) s.insert({x, y});
        }
    return s;
}

TEST(ByteOperations, ThresholdInvertScale)
{
    const Bytes values = {0, 1, 127, 128, 254, 255};
    Image img = from_bytes(2, 1, 3, values);
    // threshold makes a byte 255 when it is at least the level and 0 otherwise. Level 0 turns all
    // six bytes to 255, level 255 keeps only 255, and level 128 sends 127 to 0 and 128 to 255.
    img.threshold(0);
    EXPECT_EQ(bytes_of(img), Bytes(6, 255));
    img = from_bytes(2, 1, 3, values);
    img.threshold(255);
    EXPECT_EQ(bytes_of(img), (Bytes{0, 0, 0, 0, 0, 255}));
    img = from_bytes(2, 1, 3, values);
    img.threshold(128);
    EXPECT_EQ(bytes_of(img), (Bytes{0, 0, 0, 255, 255, 255}));

    img = from_bytes(2, 1, 3, values);
    EXPECT_EQ(lines_of([&] { img.invert(); }), Lines{"Image::invert"});
    // Each byte v becomes 255 - v, so a second call restores the original bytes.
    EXPECT_EQ(bytes_of(img), (Bytes{255, 254, 128, 127, 1, 0}));
    img.invert();
    EXPECT_EQ(bytes_of(img), values);

    struct Case {
        double factor;
        Bytes expected;  // of 0, 1, 127, 128, 254, 255
    };
    // scale_values multiplies, cuts toward zero and keeps the low 8 bits: 128 x 2 = 256 gives 0,
    // and 255 x 2 = 510 gives 254. NaN and products past a 64-bit integer give 0. 2^56 times any
    // byte is a multiple of 256, so its low bits are 0 as well.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1, values},
        {0.5, {0, 0, 63, 64, 127, 127}},
        {2, {0, 2, 254, 0, 252, 254}},       // low 8 bits
        {-1, {0, 255, 129, 128, 2, 1}},      // -1 is 255, -127 is 129
        {-0.5, {0, 0, 193, 192, 129, 129}},  // cut toward zero: -0.5 is 0, -63.5 is -63
        {nan, {0, 0, 0, 0, 0, 0}},
        {1e300, {0, 0, 0, 0, 0, 0}},  // beyond a 64-bit integer
        {std::ldexp(1.0, 56), {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        img = from_bytes(2, 1, 3, values);
        EXPECT_EQ(lines_of([&] { img.scale_values(c.factor); }), Lines{});
        EXPECT_EQ(bytes_of(img), c.expected) << c.factor;
    }
}

TEST(ByteOperations, BlendWeighsTheSourceByAlphaAndRefusesAShortSource)
{
    const Image colour = from_bytes(2, 1, 3, {200, 100, 0, 255, 10, 20});
    const Image grey = from_bytes(2, 1, 1, {60, 90});
    const Bytes old = {100, 100, 100, 100, 100, 100};
    struct Case {
        const Image& source;
        double alpha;
        Bytes expected;
    };
    // Each byte moves from its old value toward the source by alpha and is cut toward zero. At
    // 0.25, 100 + 0.25 x 155 = 138.75 gives 138, and 100 + 0.25 x (10 - 100) = 77.5 gives 77. At
    // alpha 2 the results wrap to 8 bits.
    const Case cases[] = {
        {colour, 1, {200, 100, 0, 255, 10, 20}},
        {colour, 0, old},
        {grey, 1, {60, 60, 60, 90, 90, 90}},  // one grey byte over three
        {colour, 0.25, {125, 100, 75, 138, 77, 80}},
        {colour, 2, {44, 100, 156, 154, 176, 196}},  // 300 - 256; -100 + 256
        {colour, std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Image img = from_bytes(2, 1, 3, old);
        EXPECT_EQ(lines_of([&] { img.blend(c.source, c.alpha); }), Lines{});
        EXPECT_EQ(bytes_of(img), c.expected) << c.alpha;
    }
    // A source that does not hold every byte addressed changes nothing.
    const Image small = from_bytes(1, 1, 3, {1, 2, 3});
    const Image small_grey = from_bytes(1, 1, 1, {1});
    Image none = from_bytes(2, 1, 3, {1, 2, 3, 4, 5, 6});
    none.data.reset();
    for (const auto& refusal : std::vector<std::pair<const Image*, std::string>>{
             {&small, "Image::blend error: the source holds 3 of the 6 bytes needed"},
             {&small_grey, "Image::blend error: the source holds 1 of the 2 bytes needed"},
             {&none, "Image::blend error: the source holds 0 of the 6 bytes needed"}}) {
        Image img = from_bytes(2, 1, 3, old);
        EXPECT_EQ(lines_of([&] { img.blend(*refusal.first, 1); }), Lines{refusal.second});
        EXPECT_EQ(bytes_of(img), old);
    }
}

TEST(ByteOperations, ReplaceColour)
{
    Image img = from_bytes(3, 1, 4, {1, 2, 3, 9, 1, 2, 4, 9, 1, 2, 3, 7});
    // Only bytes 0 to 2 are compared and replaced. 259 compared as a byte is 3, so the first and
    // last pixels match while the middle one, with blue 4, does not. Byte 3 of every pixel keeps
    // its value, and the one-byte image is left unchanged.
    img.replace_colour(1, 2, 256 + 3, 5, 6, 7);  // compared as bytes
    EXPECT_EQ(bytes_of(img), (Bytes{5, 6, 7, 9, 1, 2, 4, 9, 5, 6, 7, 7}));  // alpha stays
    Image grey = from_bytes(3, 1, 1, {1, 2, 3});
    grey.replace_colour(1, 2, 3, 0, 0, 0);
    EXPECT_EQ(bytes_of(grey), (Bytes{1, 2, 3}));
}

TEST(Geometry, VerticalFlip)
{
    Image img = from_bytes(2, 3, 1, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(lines_of([&] { img.vertical_flip(); }), Lines{"Image::vertical_flip"});
    // Rows swap top for bottom: with three rows of two bytes, 1 2 and 5 6 trade places and the
    // middle row stays. A single row is unchanged.
    EXPECT_EQ(bytes_of(img), (Bytes{5, 6, 3, 4, 1, 2}));
    Image row = from_bytes(3, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    row.vertical_flip();
    EXPECT_EQ(bytes_of(row), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    Image four = from_bytes(1, 4, 1, {1, 2, 3, 4});
    four.vertical_flip();
    EXPECT_EQ(bytes_of(four), (Bytes{4, 3, 2, 1}));
}

TEST(Geometry, ResizeByNearestSource)
{
    struct Case {
        int w, h;
        Bytes source;  // one byte per pixel
        int new_w, new_h;
        Bytes expected;
    };
    const Case cases[] = {
        // Columns and rows 0, 1, 1: floor(1/3 x 2 + 0.5) and floor(2/3 x 2 + 0.5) are both 1.
        {2, 2, {1, 2, 3, 4}, 3, 3, {1, 2, 2, 3, 4, 4, 3, 4, 4}},
        {1, 1, {7}, 4, 2, {7, 7, 7, 7, 7, 7, 7, 7}},
        // Twice the size and more: the last targets would map one past the end.
        {2, 1, {1, 2}, 5, 1, {1, 1, 2, 2, 2}},
        {2, 1, {1, 2}, 4, 1, {1, 2, 2, 2}},
        {4, 1, {1, 2, 3, 4}, 2, 1, {1, 3}},
        {3, 2, {1, 2, 3, 4, 5, 6}, 1, 1, {1}},
    };
    // From 2 to 5 columns, target 1 gives floor(1/5 x 2 + 0.5) = 0, and target 4 gives floor(2.1)
    // = 2, held at the last column 1. From 4 to 2 columns, target 1 gives floor(2.5) = 2, the
    // value 3.
    for (const Case& c : cases) {
        Image img = from_bytes(c.w, c.h, 1, c.source);
        img.name = "kept";
        img.min_x = 5;
        EXPECT_EQ(lines_of([&] { img.resize(c.new_w, c.new_h); }),
                  Lines{"Image::resize(" + std::to_string(c.new_w) + ", " + std::to_string(c.new_h) + ")"});
        EXPECT_EQ(img.width, c.new_w);
        EXPECT_EQ(img.height, c.new_h);
        EXPECT_EQ(img.nr_pixels, c.new_w * c.new_h);
        EXPECT_EQ(bytes_of(img), c.expected) << c.new_w << " x " << c.new_h;
        EXPECT_EQ(img.name, "kept");
        EXPECT_EQ(img.min_x, 5);
    }
    // Every byte of a pixel moves.
    Image rgba = from_bytes(1, 1, 4, {1, 2, 3, 4});
    rgba.resize(2, 1);
    EXPECT_EQ(bytes_of(rgba), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));

    // 65536 x 32768 is 2^31, one past INT_MAX, so that pixel count cannot be held in an int. Zero
    // and negative sides are refused as well. Each refusal prints one error line and keeps the
    // width and the bytes.
    for (const auto& size : std::vector<std::pair<int, int>>{{0, 3}, {3, 0}, {-1, 2}, {65536, 32768}, {INT_MAX, 2}}) {
        const int w = size.first, h = size.second;
        Image img = from_bytes(2, 1, 1, {1, 2});
        EXPECT_EQ(lines_of([&] { img.resize(w, h); }),
                  (Lines{"Image::resize(" + std::to_string(w) + ", " + std::to_string(h) + ")", "  error: invalid new size"}));
        EXPECT_EQ(img.width, 2);
        EXPECT_EQ(bytes_of(img), (Bytes{1, 2}));
    }
    // Byte counts far past an int, with pixels of four bytes.
    for (const auto& size : std::vector<std::pair<int, int>>{{2000000000, 2000000000}, {INT_MAX, INT_MAX}}) {
        const int w = size.first, h = size.second;
        Image img = from_bytes(1, 1, 4, {1, 2, 3, 4});
        EXPECT_EQ(lines_of([&] { img.resize(w, h); }),
                  (Lines{"Image::resize(" + std::to_string(w) + ", " + std::to_string(h) + ")", "  error: invalid new size"}));
        EXPECT_EQ(bytes_of(img), (Bytes{1, 2, 3, 4}));
    }
    Image none(2, 2, 3);
    none.data.reset();
    // With no storage, resize prints only its call line, with no error line, and leaves the width
    // at 2.
    EXPECT_EQ(lines_of([&] { none.resize(4, 4); }), Lines{"Image::resize(4, 4)"});
    EXPECT_EQ(none.width, 2);
}

TEST(Geometry, SubSample)
{
    Image img(5, 5, 3);
    img.set_pixel(3, 1, 9, 0, 0);  // block (1, 0)
    img.set_pixel(4, 4, 9, 9, 9);  // column 4 and row 4 take no part
    img.set_pixel(0, 3, 0, 9, 9);  // byte 0 clear: no mark
    const Bytes before = bytes_of(img);
    Image small(1);
    // Each 2 x 2 block becomes one pixel: white when a pixel in it has byte 0 set, black
    // otherwise. (3, 1) lies in block (1, 0), the second pixel of the result. The source is left
    // untouched, and the result has an empty name.
    EXPECT_EQ(lines_of([&] { small = img.sub_sample(2); }), (Lines{"Image::sub_sample", "  new dimensions: (2 x 2)"}));
    EXPECT_EQ(small.width, 2);
    EXPECT_EQ(small.height, 2);
    EXPECT_EQ(small.bytes_per_pixel, 3);
    EXPECT_EQ(small.name, "");
    EXPECT_EQ(bytes_of(small), (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_of(img), before);

    // A factor of 0 or below yields a 0 x 0 image with no storage.
    for (int factor : {0, -3}) {
        Image none(1);
        EXPECT_EQ(lines_of([&] { none = img.sub_sample(factor); }), (Lines{"Image::sub_sample", "  new dimensions: (0 x 0)"}));
        EXPECT_EQ(none.nr_pixels, 0);
        EXPECT_TRUE(none.data.empty());
    }
    // At factor 1 every pixel is its own block, so only (3, 1) and (4, 4) turn white; (0, 3) has
    // byte 0 clear.
    const Image whole = img.sub_sample(1);
    EXPECT_EQ(whole.nr_pixels, 25);
    EXPECT_EQ(pixels_of(whole, 255, 255, 255), (std::set<std::pair<int, int>>{{3, 1}, {4, 4}}));
}

TEST(Drawing, MarkPixel)
{
    Image img = from_bytes(2, 1, 4, {1, 1, 1, 1, 2, 2, 2, 2});
    // The argument is a byte index, and here a mark writes bytes i to i + 3. At -1, 5, 8 and the
    // two extremes those bytes do not all fall inside the eight, so nothing changes.
    for (int i : {-1, 5, 8, INT_MAX, INT_MIN}) img.mark_pixel(i);  // bytes not all in the array
    EXPECT_EQ(bytes_of(img), (Bytes{1, 1, 1, 1, 2, 2, 2, 2}));
    img.mark_pixel(4);
    EXPECT_EQ(bytes_of(img), (Bytes{1, 1, 1, 1, 100, 0, 30, 0}));
    Image grey = from_bytes(2, 1, 1, {1, 2});
    grey.mark_pixel(0);
    EXPECT_EQ(bytes_of(grey), (Bytes{1, 2}));
}

TEST(Drawing, BresenhamLines)
{
    using Points = std::set<std::pair<int, int>>;
    struct Case {
        int x0, y0, x1, y1;
        Points plotted;
    };
    // Endpoints in either order give the same points. A line is clipped to the 5 x 4 image point
    // by point, and endpoints at INT_MIN or INT_MAX must still end the walk, with only the inside
    // points plotted.
    const Case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {0, 2, 4, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        // Only the points inside are plotted.
        {-2, 0, 5, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {2, -3, 2, 9, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {-10, -10, -1, -1, {}},
        {7, 0, 9, 3, {}},
        {INT_MIN, 0, -1, 3, {}},
        {1, 1, INT_MAX, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
    };
    for (const Case& c : cases) {
        Image img(5, 4, 4);
        img.fill(1);
        EXPECT_EQ(lines_of([&] { img.draw_line(c.x0, c.y0, c.x1, c.y1, 10, 20, 30); }), Lines{});
        EXPECT_EQ(pixels_of(img, 10, 20, 30), c.plotted) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        // Plotted pixels of a four-byte image also get 0 in byte 3.
        for (const auto& [x, y] : c.plotted)
            EXPECT_EQ(img.data[(static_cast<std::size_t>(y) * 5 + static_cast<std::size_t>(x)) * 4 + 3], 0);  // alpha
        EXPECT_EQ(pixels_of(img, 1, 1, 1).size(), 20 - c.plotted.size());
    }
    Image white(3, 1, 3);
    white.draw_line(0, 0, 2, 0);
    EXPECT_EQ(bytes_of(white), Bytes(9, 255));
}

TEST(BoundingBox, OfTheSetPixels)
{
    Image img(4, 3, 3);
    // With no pixel set, the low corner is reported as width + 1, height + 1 and the high corner
    // as -1, -1.
    img.compute_bounding_box();
    int box[4];
    img.get_bounding_box(box[0], box[1], box[2], box[3]);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{5, 4, -1, -1}));
    img.set_pixel(1, 2, 1, 0, 0);
    img.set_pixel(3, 0, 1, 0, 0);
    img.set_pixel(0, 1, 0, 9, 9);  // byte 0 clear
    // Only pixels with byte 0 nonzero count. (1, 2) and (3, 0) give x from 1 to 3 and y from 0 to
    // 2, and (0, 1) is ignored.
    img.compute_bounding_box();
    img.get_bounding_box(box[0], box[1], box[2], box[3]);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(lines_of([&] { img.compute_bounding_box(); }), Lines{});
}

TEST(PrintBlue, RowsTopDown)
{
    Image img(3, 2, 3);
    img.set_pixel(0, 0, 0, 0, 1);
    img.set_pixel(2, 1, 0, 0, 200);
    img.set_pixel(1, 1, 255, 255, 0);
    // The row with the highest y prints first, with a 1 where the blue byte is nonzero. Row 1 has
    // blue only at (2, 1), giving 001, and row 0 has it only at (0, 0), giving 100.
    EXPECT_EQ(lines_of([&] { img.print_blue(); }), (Lines{"Image::print_blue", "001", "100"}));
    const Image grey = from_bytes(2, 1, 1, {0, 3});
    EXPECT_EQ(lines_of([&] { grey.print_blue(); }), (Lines{"Image::print_blue", "01"}));
}

TEST(Scans, FindBoundary)
{
    // 4 x 3; byte 0 clear only at (0, 1); markers (blue 30) at (1, 1), (2, 1) and (3, 2).
    Image img(4, 3, 3);
    img.fill(9);
    img.set_pixel(0, 1, 0, 9, 9);
    img.set_pixel(1, 1, 9, 9, Image::marker_blue);
    img.set_pixel(2, 1, 9, 9, Image::marker_blue);
    img.set_pixel(3, 2, 9, 9, Image::marker_blue);
    // Only marker-blue pixels are tested, against byte 0 of their neighbours, and each one found
    // on the boundary is turned boundary blue.
    const Lines lines = lines_of([&] { img.find_boundary(); });
    // (3, 2) is the last pixel: nothing after it (byte index 33 + 3), which
    // counts as a neighbour with byte 0 clear.
    EXPECT_EQ(lines, (Lines{"Image::find_boundary", "  error: Image::get_nb_index would return 36"}));
    std::uint8_t c[3];
    img.get_pixel(1, 1, c);
    EXPECT_EQ(c[2], Image::boundary_blue);  // left neighbour clear
    img.get_pixel(2, 1, c);
    EXPECT_EQ(c[2], Image::marker_blue);  // its neighbours have byte 0 set
    img.get_pixel(3, 2, c);
    EXPECT_EQ(c[2], Image::boundary_blue);

    // The first pixel: below it is nothing (direction 1 first).
    Image corner(2, 2, 3);
    corner.fill(9);
    corner.set_pixel(0, 0, 9, 9, Image::marker_blue);
    EXPECT_EQ(lines_of([&] { corner.find_boundary(); }),
              (Lines{"Image::find_boundary", "  error: Image::get_nb_index would return -6"}));
    corner.get_pixel(0, 0, c);
    EXPECT_EQ(c[2], Image::boundary_blue);
}

TEST(Scans, FindNeighboursDecidesOnTheImageAsItWas)
{
    const std::uint8_t red[3] = {200, 0, 0}, blue[3] = {0, 0, 200};
    // A red pixel with three blue neighbours is listed three times.
    Image img(5, 5, 3);
    img.set_pixel(2, 2, 200, 0, 0);
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{2, 3}}) img.set_pixel(x, y, 0, 0, 200);
    img.set_pixel(0, 0, 200, 0, 0);  // not interior: not visited
    // (2, 2) has blue neighbours at (1, 1), (3, 2) and (2, 3), the diagonal one included, so it is
    // counted three times and loses its red.
    EXPECT_EQ(lines_of([&] { img.find_neighbours(red, blue); }), (Lines{"Image::find_neighbours", "colouring up to 3 pixels"}));
    EXPECT_EQ(pixels_of(img, 200, 0, 0), (std::set<std::pair<int, int>>{{0, 0}}));

    // Colour and neighbour colour alike: a red 3 x 3 block in a 5 x 5 image
    // all turns black, each pixel judged before any changed.
    Image block(5, 5, 3);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) block.set_pixel(x, y, 200, 0, 0);
    // Each red pixel counts its red neighbours among the eight around it: four corners with 3,
    // four edge pixels with 5 and the centre with 8 make 40.
    EXPECT_EQ(lines_of([&] { block.find_neighbours(red, red); }), (Lines{"Image::find_neighbours", "colouring up to 40 pixels"}));
    EXPECT_TRUE(pixels_of(block, 200, 0, 0).empty());

    for (const auto& [w, h] : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}, std::pair{0, 0}}) {
        Image thin(w, h, 3);
        thin.fill(200);
        // Images two pixels wide or high have no pixel with neighbours on every side, so none is
        // visited.
        EXPECT_EQ(lines_of([&] { thin.find_neighbours(red, red); }), (Lines{"Image::find_neighbours", "colouring up to 0 pixels"}));
    }
}

TEST(Scans, DilateFromTheImageAsItWas)
{
    const std::uint8_t green[3] = {0, 250, 1};
    Image img(5, 5, 3);
    img.set_pixel(1, 1, 0, 250, 1);
    img.set_pixel(2, 1, 0, 250, 1);
    img.set_pixel(4, 4, 0, 250, 1);  // not interior
    // (1, 1) and (2, 1) each add up to 8 neighbours, 16 in all, and together they cover x from 0
    // to 3 and y from 0 to 2 with overlap. (4, 4) lies on the edge and adds none.
    EXPECT_EQ(lines_of([&] { img.dilate(green); }), (Lines{"Image::dilate(0, 250, 1)", "adding up to 16 pixels"}));
    std::set<std::pair<int, int>> grown = {{4, 4}};
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 3; ++x) grown.insert({x, y});
    EXPECT_EQ(pixels_of(img, 0, 250, 1), grown);  // no cascade from the new pixels

    Image thin(2, 9, 3);
    thin.set_pixel(1, 4, 0, 250, 1);
    // Two pixels wide leaves no interior column, so (1, 4) grows nothing.
    EXPECT_EQ(lines_of([&] { thin.dilate(green); }), (Lines{"Image::dilate(0, 250, 1)", "adding up to 0 pixels"}));
}

TEST(Scans, OnlyThreeBytesPerPixel)
{
    const std::uint8_t c[3] = {9, 9, 9};
    // Each scan refuses one- and four-byte pixels with the same line, which names the size, and
    // changes no byte.
    for (int bpp : {1, 4}) {
        Image img(4, 4, bpp);
        img.fill(9);
        const Bytes before = bytes_of(img);
        const std::string wrong = "  error: needs 3 bytes per pixel, not " + std::to_string(bpp);
        EXPECT_EQ(lines_of([&] { img.find_boundary(); }), (Lines{"Image::find_boundary", wrong}));
        EXPECT_EQ(lines_of([&] { img.find_neighbours(c, c); }), (Lines{"Image::find_neighbours", wrong}));
        EXPECT_EQ(lines_of([&] { img.dilate(c); }), (Lines{"Image::dilate(9, 9, 9)", wrong}));
        EXPECT_EQ(bytes_of(img), before);
    }
}

TEST(NoStorage, EveryOperationLeavesItAlone)
{
    Image img(4, 4, 3);
    img.fill(30);
    // Every call below meets empty storage. Only the lines in the expected list are printed, and
    // width, pixel count and the box stay as they were.
    img.data.reset();
    const std::uint8_t c[3] = {30, 30, 30};
    CoutCapture out;
    img.invert();
    img.threshold(1);
    img.scale_values(2);
    img.blend(Image(4, 4, 3), 0.5);
    img.replace_colour(30, 30, 30, 1, 1, 1);
    img.vertical_flip();
    img.resize(8, 8);
    img.mark_pixel(0);
    img.draw_line(0, 0, 3, 3);
    img.compute_bounding_box();
    img.print_blue();
    img.find_boundary();
    img.find_neighbours(c, c);
    img.dilate(c);
    img.fill(7);
    img.copy_pixels(Image(4, 4, 3));
    // sub_sample still returns a 2 x 2 image of three-byte pixels, all 0.
    const Image sub = img.sub_sample(2);
    EXPECT_TRUE(img.data.empty());
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.nr_pixels, 16);
    EXPECT_EQ(img.min_x, 5);  // nothing set
    EXPECT_EQ(bytes_of(sub), Bytes(12, 0));
    EXPECT_EQ(out.lines(), (Lines{"Image::invert", "Image::vertical_flip", "Image::resize(8, 8)", "Image::print_blue",
                                  "Image::find_boundary", "Image::find_neighbours", "colouring up to 0 pixels",
                                  "Image::dilate(30, 30, 30)", "adding up to 0 pixels", "Image::sub_sample",
                                  "  new dimensions: (2 x 2)"}));
}

} // namespace
