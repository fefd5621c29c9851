// The files the writers make, read by netpbm and ImageMagick; files those
// tools make, read by the reader. A missing tool fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "image/Image.h"
#include "tests/image/image_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using namespace image_testing;

namespace {

// Debian's own tools: /usr/local/bin may hold stand-ins.
const std::string netpbm = "/usr/bin/";
const std::string identify = "/usr/bin/identify";
const std::string compare = "/usr/bin/compare";
const std::string convert = "/usr/bin/convert";

// Runs a tool in dir; its standard output, after checking it succeeded.
std::string tool(const ScratchDir& dir, const std::string& program, const std::vector<std::string>& args)
{
    const RunResult r = run_program(program, args, dir.path());
    EXPECT_EQ(r.status, 0) << program << " " << (args.empty() ? "" : args[0]) << ": " << r.errors;
    return r.output;
}

// A plain netpbm file: its magic, size, maxval and samples.
struct Plain {
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    std::vector<int> samples;
    bool operator==(const Plain&) const = default;
};

Plain parse_plain(const std::string& text)
{
    std::istringstream in(text);
    Plain p;
    in >> p.magic >> p.width >> p.height >> p.maxval;
    for (int v = 0; in >> v;) p.samples.push_back(v);
    return p;
}

// What a P3 of img holds: rows top down, three colour samples per pixel.
Plain expected_colour(const Image& img)
{
    Plain p{"P3", img.width, img.height, 255, {}};
    for (int y = img.height - 1; y >= 0; --y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t rgb[3];
            img.get_pixel(x, y, rgb);
            p.samples.insert(p.samples.end(), {rgb[0], rgb[1], rgb[2]});
        }
    return p;
}

// What the mask of img holds at depth 255: 255 where byte 0 is set.
Plain expected_mask(const Image& img)
{
    Plain p{"P2", img.width, img.height, 255, {}};
    const auto bpp = static_cast<std::size_t>(img.bytes_per_pixel);
    for (int y = img.height - 1; y >= 0; --y)
        for (int x = 0; x < img.width; ++x)
            p.samples.push_back(img.data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * bpp] ? 255 : 0);
    return p;
}

void save_all(const Image& img, const ScratchDir& dir)
{
    CoutCapture quiet;
    ASSERT_EQ(img.save_ppm_file((dir / "c.ppm").string(), "", 0), 1);
    ASSERT_EQ(img.save_ppm_file((dir / "m.pgm").string(), "", 1), 1);
    ASSERT_EQ(img.save_bmp_file((dir / "c.bmp").string()), 1);
}

std::string size_text(const Image& img) { return std::to_string(img.width) + " by " + std::to_string(img.height); }

struct Shape {
    int width, height, bpp;
};

TEST(RealReaders, NetpbmReadsEveryWrittenFile)
{
    // Row paddings of 1, 3, 2 and 0 bytes in the BMP files.
    for (const Shape s : {Shape{5, 3, 3}, Shape{1, 17, 3}, Shape{17, 1, 3}, Shape{4, 4, 3}, Shape{6, 4, 1},
                          Shape{3, 5, 4}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " x " + std::to_string(s.bpp));
        ScratchDir dir;
        const Image img = scrambled(s.width, s.height, s.bpp);
        save_all(img, dir);

        EXPECT_EQ(tool(dir, netpbm + "pamfile", {"c.ppm", "m.pgm"}),
                  "c.ppm:\tPPM raw, " + size_text(img) + "  maxval 255\nm.pgm:\tPGM raw, " + size_text(img) +
                      "  maxval 1\n");
        EXPECT_EQ(parse_plain(tool(dir, netpbm + "pamtopnm", {"-plain", "c.ppm"})), expected_colour(img));
        // A maxval-1 grey file prints as a bitmap (1 black): widen it first.
        write_file(dir / "m255.pgm", tool(dir, netpbm + "pamdepth", {"255", "m.pgm"}));
        EXPECT_EQ(parse_plain(tool(dir, netpbm + "pamtopnm", {"-plain", "m255.pgm"})), expected_mask(img));

        write_file(dir / "from_bmp.ppm", tool(dir, netpbm + "bmptopnm", {"c.bmp"}));
        EXPECT_EQ(parse_plain(tool(dir, netpbm + "pamtopnm", {"-plain", "from_bmp.ppm"})), expected_colour(img));
    }
}

TEST(RealReaders, ImageMagickReadsTheColourFiles)
{
    for (const Shape s : {Shape{5, 3, 3}, Shape{33, 2, 4}}) {
        ScratchDir dir;
        const Image img = scrambled(s.width, s.height, s.bpp);
        save_all(img, dir);
        const std::string size = " " + std::to_string(img.width) + "x" + std::to_string(img.height) + " ";
        const std::vector<std::string> lines = split_lines(tool(dir, identify, {"c.ppm", "c.bmp", "m.pgm"}));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].rfind("c.ppm PPM" + size, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("c.bmp BMP3" + size, 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind("m.pgm PGM" + size, 0), 0u) << lines[2];
        const RunResult same = run_program(compare, {"-metric", "AE", "c.bmp", "c.ppm", "null:"}, dir.path());
        EXPECT_EQ(same.status, 0) << same.errors;
        EXPECT_EQ(same.errors, "0");
    }
}

// Reads a file in dir into an image of bpp bytes per pixel.
Image read_back(const ScratchDir& dir, const std::string& name, int bpp = 3)
{
    Image img(bpp);
    EXPECT_EQ(load(img, dir / name).result, 1) << name;
    return img;
}

TEST(RealReaders, ReaderTakesTheToolsFiles)
{
    ScratchDir dir;
    const Image img = scrambled(7, 5, 3);
    save_all(img, dir);

    // Decimal colour from both tools.
    write_file(dir / "p3.ppm", tool(dir, netpbm + "pnmtopnm", {"-plain", "c.ppm"}));
    tool(dir, convert, {"c.ppm", "-compress", "none", "im3.ppm"});
    ASSERT_EQ(read_file(dir / "p3.ppm").substr(0, 2), "P3");
    ASSERT_EQ(read_file(dir / "im3.ppm").substr(0, 2), "P3");
    EXPECT_EQ(bytes_of(read_back(dir, "p3.ppm")), bytes_of(img));
    EXPECT_EQ(bytes_of(read_back(dir, "im3.ppm")), bytes_of(img));

    // Decimal grey at maxval 255 from the mask, from both tools.
    const std::vector<std::uint8_t> mask = bytes_of(read_back(dir, "m.pgm"));
    write_file(dir / "m255.pgm", tool(dir, netpbm + "pamdepth", {"255", "m.pgm"}));
    write_file(dir / "p2.pgm", tool(dir, netpbm + "pnmtopnm", {"-plain", "m255.pgm"}));
    tool(dir, convert, {"m.pgm", "-compress", "none", "im2.pgm"});
    ASSERT_EQ(read_file(dir / "p2.pgm").substr(0, 2), "P2");
    ASSERT_EQ(read_file(dir / "im2.pgm").substr(0, 2), "P2");
    EXPECT_EQ(bytes_of(read_back(dir, "m255.pgm")), mask);
    EXPECT_EQ(bytes_of(read_back(dir, "p2.pgm")), mask);
    EXPECT_EQ(bytes_of(read_back(dir, "im2.pgm")), mask);

    // A small maxval: colour samples stay as they are, grey ones are scaled.
    write_file(dir / "c7.ppm", tool(dir, netpbm + "pamdepth", {"7", "c.ppm"}));
    write_file(dir / "c7p.ppm", tool(dir, netpbm + "pnmtopnm", {"-plain", "c7.ppm"}));
    const Plain colour7 = parse_plain(read_file(dir / "c7p.ppm"));
    ASSERT_EQ(colour7.maxval, 7);
    const Image raw7 = read_back(dir, "c7.ppm");
    EXPECT_EQ(bytes_of(read_back(dir, "c7p.ppm")), bytes_of(raw7));
    EXPECT_EQ(expected_colour(raw7).samples, colour7.samples);

    write_file(dir / "g.pgm", tool(dir, netpbm + "ppmtopgm", {"c.ppm"}));
    write_file(dir / "g7.pgm", tool(dir, netpbm + "pamdepth", {"7", "g.pgm"}));
    write_file(dir / "g7p.pgm", tool(dir, netpbm + "pnmtopnm", {"-plain", "g7.pgm"}));
    const Plain grey7 = parse_plain(read_file(dir / "g7p.pgm"));
    ASSERT_EQ(grey7.magic, "P2");
    ASSERT_EQ(grey7.maxval, 7);
    const Image raw_grey = read_back(dir, "g7.pgm", 1);
    EXPECT_EQ(bytes_of(read_back(dir, "g7p.pgm", 1)), bytes_of(raw_grey));
    // s x 255 / 7 to the nearest integer, halves up.
    std::vector<int> scaled;
    for (const int s : grey7.samples) scaled.insert(scaled.end(), 3, (2 * s * 255 + 7) / 14);
    EXPECT_EQ(expected_colour(raw_grey).samples, scaled);
}

} // namespace
