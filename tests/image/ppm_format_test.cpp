/*
 * Exercises Image's PPM/PGM reader, the loader that chooses a reader by the name's ending, and the
 * PPM/PGM writer, using files written into scratch directories. Reads go through image_support's
 * load and load_bytes, and writes through the local save; each returns the result code together
 * with the captured console lines. Failure tests start from a scrambled image, so the byte compare
 * shows whether the storage was kept or replaced. EndlessFifo and NoSigpipe feed a named pipe with
 * no end, so a reader that ignores its length bounds shows up as a large written() count.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "image/Image.h"
#include "tests/image/image_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using namespace image_testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The line printed for every first line that is not P2, P3, P5 or P6, including empty input and a
// lower-case p6.
const std::string type_error = "error: binary/ascii PPM (P6/P3) or binary/ascii PGM only (P5/P2)";

// An expected line with "[path]" standing for the file's path.
std::string with_path(std::string line, const std::filesystem::path& path)
{
    // Only the first "[path]" is replaced, by the path in brackets; a line without it is returned
    // unchanged.
    if (const auto at = line.find("[path]"); at != std::string::npos) line.replace(at, 6, "[" + path.string() + "]");
    return line;
}

// With verbose 1 the reader echoes the call, the type, and each header line up to the dimensions
// as a comment line, "2 1" included. It then prints the parsed size and the bytes it allocates for
// the target's 3 bytes per pixel; the maxval and the raster print nothing.
TEST(PpmReader, VerboseLines)
{
    ScratchDir dir;
    const auto path = dir / "in.ppm";
    write_file(path, "P6\n# made by hand\n2 1\n255\n" + bytes({1, 2, 3, 4, 5, 6}));
    Image img(3);
    const Loaded r = load(img, path, 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"load_ppm_file(" + path.string() + ")", "read image type [P6]",
                                                 "read comment line [# made by hand]", "read comment line [2 1]",
                                                 "  image dimensions: 2 x 1", "  allocating 6 bytes"}));
    EXPECT_EQ(bytes_of(img), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.nr_pixels, 2);
}

// Echoes show bytes outside printable text as \xNN and cut a line to 64 characters plus "...", so
// the console output stays bounded whatever the file holds.
TEST(PpmReader, EchoesOfTheFileAreBounded)
{
    const std::string comment = "#" + std::string(70, 'c');
    Image img(3);
    const Loaded r = load_bytes(img, "P\x01\n" + comment + "\n\r\n", 1);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], "read image type [P\\x01]");
    Image ok(3);
    // lines[2] and lines[3] are the two comment echoes, after the call and type lines; both the
    // tab and the CR before the LF are escaped.
    const Loaded c = load_bytes(ok, "P2\n" + comment + "\n# tab\there\r\n1 1\n255\n9", 1);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.lines[2], "read comment line [" + comment.substr(0, 64) + "...]");
    EXPECT_EQ(c.lines[3], "read comment line [# tab\\x09here\\x0d]");
}

TEST(PpmReader, FourVariantsIntoEveryPixelSize)
{
    // 2 x 2: the file's first row is the picture's top, image row 1.
    const std::string colour_raw = "P6\n2 2\n255\n" + bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const std::string colour_text = "P3\n2 2\n255\n1 2 3 4 5 6\n7 8 9 10 11 12\n";
    const std::string grey_raw = "P5\n2 2\n255\n" + bytes({1, 2, 3, 4});
    const std::string grey_text = "P2\n2 2\n255\n1 2\n3 4\n";
    struct Case {
        const std::string& contents;
        int bpp;
        Bytes expected;
    };
    // Every variant goes into targets of 1, 3 and 4 bytes per pixel. Grey samples are copied into
    // all three colour bytes, alpha bytes become 0, and a 1-byte target keeps only red.
    const Case cases[] = {
        {colour_raw, 3, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
        {colour_text, 3, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
        {colour_raw, 4, {7, 8, 9, 0, 10, 11, 12, 0, 1, 2, 3, 0, 4, 5, 6, 0}},
        {colour_text, 4, {7, 8, 9, 0, 10, 11, 12, 0, 1, 2, 3, 0, 4, 5, 6, 0}},
        {colour_raw, 1, {7, 10, 1, 4}},  // a grey image keeps red
        {colour_text, 1, {7, 10, 1, 4}},
        {grey_raw, 3, {3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}},
        {grey_text, 3, {3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}},
        {grey_raw, 4, {3, 3, 3, 0, 4, 4, 4, 0, 1, 1, 1, 0, 2, 2, 2, 0}},
        {grey_text, 4, {3, 3, 3, 0, 4, 4, 4, 0, 1, 1, 1, 0, 2, 2, 2, 0}},
        {grey_raw, 1, {3, 4, 1, 2}},
        {grey_text, 1, {3, 4, 1, 2}},
    };
    // The target starts unsized; the load gives it the file's size, while its bytes per pixel and
    // default name stay.
    for (const Case& c : cases) {
        Image img(c.bpp);
        img.fill(0xEE);
        EXPECT_EQ(load_bytes(img, c.contents).result, 1);
        EXPECT_EQ(bytes_of(img), c.expected) << c.contents.substr(0, 2) << " into " << c.bpp;
        EXPECT_EQ(img.bytes_per_pixel, c.bpp);
        EXPECT_EQ(img.name, "(no name)");
    }
}

// P2 and P5 samples are scaled from 0..maxval to 0..255 with rounding: 1 of 2 gives 127.5, so 128,
// and 99 of 100 gives 252.45, so 252. Samples above maxval become 255. The P6 case shows raw
// colour bytes copied without scaling, even 200 under maxval 15. A raw maxval is followed by
// exactly one separator byte, so after CR LF the LF is already the first sample. Decimal samples
// are cut to their low byte before scaling, so 300 gives 44.
TEST(PpmReader, SampleValues)
{
    struct Case {
        const char* what;
        std::string contents;
        Bytes expected;  // one byte per pixel
    };
    const Case cases[] = {
        {"P2 maxval 2 scales to 0, 128, 255", "P2\n3 1\n2\n0 1 2", {0, 128, 255}},
        {"P2 maxval 1", "P2\n2 1\n1\n0 1", {0, 255}},
        {"P5 bytes 10 and 32 are samples", "P5\n3 1\n255\n" + bytes({10, 32, 7}), {10, 32, 7}},
        {"P6 maxval 15 keeps its bytes", "P6\n2 1\n15\n" + bytes({15, 0, 0, 200, 0, 0}), {15, 200}},
        {"CR LF after a raw maxval: LF is the first sample", "P5\n2 1\n255\r\n" + bytes({9}), {10, 9}},
        {"raw maxval then one blank", "P5\n2 1\n255 " + bytes({32, 9}), {32, 9}},
        {"decimal samples keep their low 8 bits", "P3\n3 1\n255\n256 0 0 -1 0 0 +7 0 0", {0, 255, 7}},
        {"grey decimal samples are cut before scaling", "P2\n1 1\n255\n300", {44}},
        {"only the first two bytes of the first line count", "P6 2 2 255\n1 1\n255\n" + bytes({5, 6, 7}), {5}},
        {"comments and empty lines before the dimensions", "P2\n\n# c\n\n#\n1 1 junk\n255 3", {3}},
        {"maxval on the dimension line's next lines", "P2\n1 1\n\n\n 255\n4", {4}},
        {"anything after the raster is ignored", "P5\n1 1\n255\n" + bytes({8, 9, 9}), {8}},
        // Samples above maxval (the format forbids them) are white, not wrapped.
        {"P2 samples above maxval", "P2\n4 1\n100\n150 255 100 99", {255, 255, 255, 252}},
        {"P5 bytes above maxval", "P5\n3 1\n1\n" + bytes({2, 128, 255}), {255, 255, 255}},
        {"P2 maxval 254: 255 is white", "P2\n2 1\n254\n254 255", {255, 255}},
        // Header lines and numbers of 256 bytes are taken whole.
        {"a first line of 256 bytes", "P5" + std::string(254, 'x') + "\n1 1\n255\n" + bytes({5}), {5}},
        {"a comment line of 256 bytes", "P5\n#" + std::string(255, 'c') + "\n1 1\n255\n" + bytes({6}), {6}},
        {"a dimension line of 256 bytes", "P5\n1 1" + std::string(253, ' ') + "\n255\n" + bytes({7}), {7}},
        {"maxval ending at byte 256, the separator after it", "P5\n1 1\n" + std::string(253, ' ') + "255 " + bytes({8}),
         {8}},
        {"a maxval of 256 digits", "P2\n1 1\n" + std::string(253, '0') + "255\n9", {9}},
        {"samples of 256 bytes", "P2\n2 1\n255\n" + std::string(253, '0') + "200 +" + std::string(252, '0') + "100",
         {200, 100}},
    };
    // Each case reads into a 1-byte target, so one byte per pixel is compared (red for colour
    // files), and at verbose 0 no console output is expected.
    for (const Case& c : cases) {
        Image img(1);
        const Loaded r = load_bytes(img, c.contents);
        EXPECT_EQ(r.result, 1) << c.what;
        EXPECT_EQ(r.lines, std::vector<std::string>{}) << c.what;
        EXPECT_EQ(bytes_of(img), c.expected) << c.what;
    }
}

// Header errors stop the read before anything changes: size, bytes and name stay. Sizes are
// checked against the target's bytes per pixel, not the file's: 30000 * 30000 * 3 and 46341 *
// 46341 * 1 = 2147488281 both pass INT_MAX. A CR-only line is not blank, so it is parsed as the
// dimensions and fails. A comment after the dimensions gives "no maxval".
TEST(PpmReader, RefusedHeadersLeaveTheImageAsItWas)
{
    struct Case {
        std::string contents;
        std::string line;  // [path] stands for the file's path
        int bpp = 3;
    };
    const Case cases[] = {
        {"P7\n2 1\n255\n", type_error},
        {"P\n", type_error},
        {"", type_error},
        {"p6\n2 1\n255\n", type_error},
        {"\nP6\n2 1\n255\n", type_error},
        {"P6", "error: [path] ends before its dimensions"},
        {"P6\n", "error: [path] ends before its dimensions"},
        {"P6\n# only a comment\n\n", "error: [path] ends before its dimensions"},
        {"P6\n0 1\n255\n", "error: no width and height in [path]"},
        {"P6\n2 0\n255\n", "error: no width and height in [path]"},
        {"P6\n-2 1\n255\n", "error: no width and height in [path]"},
        {"P6\n2\n1\n255\n", "error: no width and height in [path]"},
        {"P6\n2 x\n255\n", "error: no width and height in [path]"},
        {"P6\n99999999999 1\n255\n", "error: no width and height in [path]"},
        {"P6\n\r\n2 1\n255\n", "error: no width and height in [path]"},
        {"P6\n 2 1", "error: [path] ends before its maxval"},
        {"P5\n65536 32768\n255\n", "error: 65536 x 32768 pixels are too many in [path]", 1},
        {"P6\n30000 30000\n255\n", "error: 30000 x 30000 pixels are too many in [path]"},
        {"P6\n2 1\n", "error: [path] ends before its maxval"},
        {"P6\n2 1\n  \n", "error: [path] ends before its maxval"},
        {"P6\n2 1\n0\n", "error: maxval 0 is not from 1 to 255 in [path]"},
        {"P2\n2 1\n-1\n", "error: maxval -1 is not from 1 to 255 in [path]"},
        {"P5\n2 1\n256\n", "error: maxval 256 is not from 1 to 255 in [path]"},
        {"P5\n2 1\n65535\n", "error: maxval 65535 is not from 1 to 255 in [path]"},
        {"P6\n2 1\n# comment\n255\n", "error: no maxval in [path]"},
        // Past the bound of the int byte count, however far.
        {"P6\n2000000000 2000000000\n255\n", "error: 2000000000 x 2000000000 pixels are too many in [path]"},
        {"P6\n2147483647 2147483647\n255\n", "error: 2147483647 x 2147483647 pixels are too many in [path]", 4},
        {"P5\n2147483647 2147483647\n255\n", "error: 2147483647 x 2147483647 pixels are too many in [path]", 1},
        {"P5\n46341 46341\n255\n", "error: 46341 x 46341 pixels are too many in [path]", 1},
        // A header line or number past 256 bytes ends the header, as the end of the input does.
        {"P6" + std::string(255, 'x') + "\n2 1\n255\n", "error: [path] ends before its dimensions"},
        {"P6\n#" + std::string(256, 'c') + "\n2 1\n255\n", "error: [path] ends before its dimensions"},
        {"P6\n2 1" + std::string(254, ' ') + "\n255\n", "error: [path] ends before its dimensions"},
        {"P6\n2 1\n" + std::string(254, ' ') + "255\n", "error: [path] ends before its maxval"},
        {"P6\n2 1\n" + std::string(254, '0') + "255\n", "error: [path] ends before its maxval"},
        {"P6\n2 1\n\n" + std::string(257, '\t') + "255\n", "error: [path] ends before its maxval"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const auto path = dir / "in.ppm";
        write_file(path, c.contents);
        // A scrambled image, so that clearing or partial writing shows in the byte compare.
        Image img = scrambled(3, 2, c.bpp);
        img.name = "kept";
        const Bytes before = bytes_of(img);
        const Loaded r = load(img, path);
        EXPECT_EQ(r.result, 0) << c.contents;
        EXPECT_EQ(r.lines, std::vector<std::string>{with_path(c.line, path)}) << c.contents;
        EXPECT_EQ(img.width, 3);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.nr_pixels, 6);
        EXPECT_EQ(bytes_of(img), before) << c.contents;
        EXPECT_EQ(img.name, "kept");
    }
}

// Once the header is accepted the image takes the new size with zeroed bytes before the raster is
// read. A short or bad raster therefore leaves the samples read so far followed by 0, and returns
// 0. Rows are stored bottom-up: in the P5 case the single sample belongs to the file's first row
// and lands at image row 1, byte 2.
TEST(PpmReader, DamagedRasterIsAFailedRead)
{
    struct Case {
        std::string contents;
        int bpp;
        std::string line;
        Bytes expected;  // the new size, the samples read, the rest 0
    };
    // A non-numeric token, a number too big to read, a lone '-' or a number past 256 bytes ends
    // the data at that sample.
    const Case cases[] = {
        {"P6\n2 1\n255\n" + bytes({1, 2, 3, 4}), 3, "  error: data ends after 4 of 6 samples", {1, 2, 3, 4, 0, 0}},
        {"P6\n2 1\n255", 3, "  error: data ends after 0 of 6 samples", {0, 0, 0, 0, 0, 0}},
        {"P5\n2 2\n255\n" + bytes({9}), 1, "  error: data ends after 1 of 4 samples", {0, 0, 9, 0}},
        {"P6\n2 1\n255\n" + bytes({1, 2, 3, 4}), 4, "  error: data ends after 4 of 6 samples", {1, 2, 3, 0, 4, 0, 0, 0}},
        {"P3\n2 1\n255\n1 2 x 4 5 6", 3, "  error: data ends after 2 of 6 samples", {1, 2, 0, 0, 0, 0}},
        {"P3\n1 1\n255\n1 2 99999999999", 3, "  error: data ends after 2 of 3 samples", {1, 2, 0}},
        {"P2\n2 1\n255\n7", 1, "  error: data ends after 1 of 2 samples", {7, 0}},
        {"P2\n2 1\n255\n7 -", 1, "  error: data ends after 1 of 2 samples", {7, 0}},
        // A sample past 256 bytes is where the data ends.
        {"P2\n2 1\n255\n7 " + std::string(254, '0') + "200", 1, "  error: data ends after 1 of 2 samples", {7, 0}},
        {"P2\n2 1\n255\n7 -" + std::string(256, '0'), 1, "  error: data ends after 1 of 2 samples", {7, 0}},
    };
    for (const Case& c : cases) {
        Image img = scrambled(3, 3, c.bpp);
        const Loaded r = load_bytes(img, c.contents);
        EXPECT_EQ(r.result, 0) << c.contents;
        EXPECT_EQ(r.lines, std::vector<std::string>{c.line}) << c.contents;
        EXPECT_EQ(bytes_of(img), c.expected) << c.contents;
    }
}

// A FIFO at path, fed by a thread with head and then pattern over and over
// until the reader closes its end or cap bytes have gone, so a reader that
// would never stop still ends the test. written() is all the reader could
// have taken.
class EndlessFifo {
public:
    // Far above the 1 MiB the test allows, so a reader that goes past its bound is caught before
    // the writer stops.
    static constexpr std::uint64_t cap = std::uint64_t{64} << 20;

    EndlessFifo(const std::filesystem::path& path, const std::string& head, const std::string& pattern)
    {
        // mkfifo fails if the path already exists, so each case uses a fresh scratch directory.
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
        std::string body;
        while (body.size() < 4096) body += pattern;
        writer_ = std::thread([this, path, head, body] {
            const int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
            if (fd < 0) return;
            std::string_view rest = head;
            // written_ is updated only by this thread, and the main thread reads it only after
            // joining.
            while (written_ < cap) {
                if (rest.empty()) rest = body;
                const ssize_t n = write(fd, rest.data(), rest.size());
                if (n <= 0) break;  // the reader has gone
                written_ += static_cast<std::uint64_t>(n);
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            close(fd);
        });
    }
    ~EndlessFifo()
    {
        // Joining keeps the thread from outliving the written_ it updates; the thread ends once
        // the reader has closed its end or the cap is reached.
        if (writer_.joinable()) writer_.join();
    }
    EndlessFifo(const EndlessFifo&) = delete;
    EndlessFifo& operator=(const EndlessFifo&) = delete;

    std::uint64_t written()
    {
        // Joining first makes the count final: it is read only after the writer has stopped.
        if (writer_.joinable()) writer_.join();
        return written_;
    }

private:
    std::thread writer_;
    std::uint64_t written_ = 0;
};

// A write to a pipe whose reader left fails instead of ending the process.
class NoSigpipe {
public:
    // std::signal returns the previous handler, which the destructor puts back.
    NoSigpipe() : saved_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~NoSigpipe() { std::signal(SIGPIPE, saved_); }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    void (*saved_)(int);
};

// Each endless field has to be stopped by its 256-byte bound, its 64-character echo limit or the
// type check, so every read fails with 0 and the writer has sent less than 1 MiB.
TEST(PpmReader, InputWithoutEndIsReadOnlyToItsBound)
{
    const NoSigpipe no_sigpipe;
    // How the echo of an endless line of spaces looks: 64 characters and then "...".
    const std::string spaces = std::string(64, ' ') + "...";
    struct Case {
        std::string head, pattern;
        std::vector<std::string> lines;  // after "load_ppm_file(path)"; [path] stands for the path
    };
    const Case cases[] = {
        // What a link to /dev/zero gives.
        {"", std::string(1, '\0'), {"read image type [\\x00\\x00]", type_error}},
        {"P6", "x", {"read image type [P6]", "error: [path] ends before its dimensions"}},
        {"P6\n#", "c",
         {"read image type [P6]", "read comment line [#" + std::string(63, 'c') + "...]",
          "error: [path] ends before its dimensions"}},
        {"P6\n", " ",
         {"read image type [P6]", "read comment line [" + spaces + "]", "error: [path] ends before its dimensions"}},
        {"P5\n1 1\n", "9",
         {"read image type [P5]", "read comment line [1 1]", "  image dimensions: 1 x 1",
          "error: [path] ends before its maxval"}},
        {"P5\n1 1\n", " ",
         {"read image type [P5]", "read comment line [1 1]", "  image dimensions: 1 x 1",
          "error: [path] ends before its maxval"}},
        {"P2\n1 1\n255\n", "7",
         {"read image type [P2]", "read comment line [1 1]", "  image dimensions: 1 x 1", "  allocating 3 bytes",
          "  error: data ends after 0 of 1 samples"}},
        {"P3\n2 1\n255\n1 2 3 4 -", "5",
         {"read image type [P3]", "read comment line [2 1]", "  image dimensions: 2 x 1", "  allocating 6 bytes",
          "  error: data ends after 4 of 6 samples"}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const auto path = dir / "endless.ppm";
        EndlessFifo fifo(path, c.head, c.pattern);
        Image img(3);
        const Loaded r = load(img, path, 1);
        // The expected lines begin with the call's own echo, followed by each case's lines with
        // the path filled in.
        std::vector<std::string> lines{"load_ppm_file(" + path.string() + ")"};
        for (const std::string& line : c.lines) lines.push_back(with_path(line, path));
        EXPECT_EQ(r.result, 0) << c.head;
        EXPECT_EQ(r.lines, lines) << c.head;
        // The pipe holds 64 KiB; the reader takes a few blocks at most.
        EXPECT_LT(fifo.written(), std::uint64_t{1} << 20) << c.head;
    }
    // The link itself.
    ScratchDir dir;
    // At verbose 0 only the type error is printed, because the first bytes from /dev/zero are
    // NULs.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.ppm");
    Image img(3);
    EXPECT_EQ(load(img, dir / "zero.ppm").lines, std::vector<std::string>{type_error});
}

// A file that cannot be opened returns 0 and leaves the image untouched.
TEST(PpmReader, MissingFile)
{
    ScratchDir dir;
    Image img = scrambled(2, 2, 3);
    const Bytes before = bytes_of(img);
    const Loaded r = load(img, dir / "none.ppm", 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"load_ppm_file(" + (dir / "none.ppm").string() + ")",
                                                 "error opening [" + (dir / "none.ppm").string() + "]"}));
    EXPECT_EQ(bytes_of(img), before);
}

TEST(PpmReader, HugeHeaderWithLittleDataCostsNoMemoryUpFront)
{
    // Storage comes lazily: 2 GiB promised by a 19-byte header.
    Image img(1);
    // 65535 * 32767 = 2147385345 bytes at one byte per pixel, just under INT_MAX, so the header
    // passes. The two samples then run out, and the width shows the image had already taken the
    // new size.
    const Loaded r = load_bytes(img, "P5\n65535 32767\n255\n" + bytes({1, 2}));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lines, std::vector<std::string>{"  error: data ends after 2 of 2147385345 samples"});
    EXPECT_EQ(img.width, 65535);
}

// load_file chooses the reader by a lower-case .ppm or .pgm ending, so .PPM and x.ppm.bak are
// refused. A .pgm file read into 3 bytes per pixel repeats its grey value.
TEST(LoadFile, ChoosesByTheNameEnding)
{
    ScratchDir dir;
    const InDirectory here(dir.path());
    std::filesystem::create_directory("ppm");
    write_file("ppm/x.ppm", "P6\n1 1\n255\n" + bytes({1, 2, 3}));
    write_file("y.pgm", "P5\n1 1\n255\n" + bytes({4}));
    write_file("z.PPM", "P5\n1 1\n255\n" + bytes({4}));
    {
        Image img(3);
        CoutCapture out;
        EXPECT_EQ(img.load_file("ppm/x.ppm"), 1);
        EXPECT_EQ(out.lines(), std::vector<std::string>{});
        EXPECT_EQ(bytes_of(img), (Bytes{1, 2, 3}));
        EXPECT_EQ(img.load_file("y.pgm"), 1);
        EXPECT_EQ(bytes_of(img), (Bytes{4, 4, 4}));
    }
    for (const std::string name : {"ab", "z.PPM", "", "x.ppm.bak"}) {
        Image img(3);
        CoutCapture out;
        EXPECT_EQ(img.load_file(name), 0);
        EXPECT_EQ(out.lines(), std::vector<std::string>{"Image::load_file: unknown extension in [" + name + "]"});
    }
    // A .jpg name goes to the JPEG loader. Without JPEG support it warns, returns 0 and drops the
    // storage, keeping width, height, nr_pixels and bytes per pixel.
    Image img = scrambled(2, 3, 4);
    CoutCapture out;
    EXPECT_EQ(img.load_file("photo.jpg"), 0);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"Warning: Image class was compiled with JPEG support disabled"});
    EXPECT_TRUE(img.data.empty());
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.nr_pixels, 6);
    EXPECT_EQ(img.bytes_per_pixel, 4);
}

// ---------------------------------------------------------------------------
// Writers

struct Saved {
    int result = 0;
    std::vector<std::string> lines;
};

// Like load, returns save_ppm_file's result with the console lines; mask 1 selects the PGM mask
// output.
Saved save(const Image& img, const std::string& name, const std::string& dir, int mask)
{
    CoutCapture out;
    Saved s;
    s.result = img.save_ppm_file(name, dir, mask);
    s.lines = out.lines();
    return s;
}

// A non-empty directory is joined as "./dir/name". The suffix, .ppm for mask 0 and .pgm for mask
// 1, is appended unless the joined path already holds it somewhere: a.ppm.bak and ./d.ppm/e keep
// their names, while c.pgm becomes c.pgm.ppm.
TEST(PpmWriter, PathAndSuffixRules)
{
    ScratchDir dir;
    const InDirectory here(dir.path());
    std::filesystem::create_directory("out");
    std::filesystem::create_directory("d.ppm");
    const Image img = scrambled(2, 1, 3);
    struct Case {
        std::string name, directory;
        int mask;
        std::string path;
    };
    const Case cases[] = {
        {"a", "out", 0, "./out/a.ppm"},   {"a.ppm.bak", "", 0, "a.ppm.bak"}, {"a.ppm", "", 1, "a.ppm.pgm"},
        {"b", "", 1, "b.pgm"},            {"c.pgm", "", 0, "c.pgm.ppm"},     {"e", "d.ppm", 0, "./d.ppm/e"},
        {"f.ppm", "", 0, "f.ppm"},        {"g.pgm", "out", 1, "./out/g.pgm"},
    };
    for (const Case& c : cases) {
        const Saved s = save(img, c.name, c.directory, c.mask);
        EXPECT_EQ(s.result, 1) << c.path;
        EXPECT_EQ(s.lines, std::vector<std::string>{"save_ppm_file(" + c.path + ")"});
        EXPECT_TRUE(std::filesystem::exists(c.path)) << c.path;
    }
    // Reading with the same name and directory shows the reader builds the same ./out/a.ppm path.
    Image back(3);
    CoutCapture out;
    EXPECT_EQ(back.load_ppm_file("a.ppm", "out", 1), 1);
    EXPECT_EQ(out.lines().at(0), "load_ppm_file(./out/a.ppm)");
    EXPECT_EQ(bytes_of(back), bytes_of(img));
}

// The colour writer emits "P6 " with a trailing space, the size, 255, then three bytes per pixel,
// rows from the top, dropping alpha and repeating a grey byte. The mask writer emits P5 with
// maxval 1 and one byte per pixel, 1 where the pixel's first byte is non-zero, so clearing data[0]
// makes pixel (0, 0) the only 0.
TEST(PpmWriter, ColourAndMaskBytesFromEveryPixelSize)
{
    ScratchDir dir;
    const InDirectory here(dir.path());
    // 2 x 2, rows written top (row 1) first.
    Image colour(2, 2, 3);
    for (std::size_t i = 0; i < 12; ++i) colour.data[i] = static_cast<std::uint8_t>(i + 1);
    colour.data[0] = 0;  // pixel (0, 0) clear in the mask
    const std::string colour_raster = bytes({7, 8, 9, 10, 11, 12, 0, 2, 3, 4, 5, 6});
    Image rgba(2, 1, 4);
    for (std::size_t i = 0; i < 8; ++i) rgba.data[i] = static_cast<std::uint8_t>(i + 1);
    // A 0 x 0 image and one never sized both produce just a header.
    const Image empty(0, 0, 3), bare(3);
    Image grey(2, 1, 1);
    grey.data[0] = 0;
    grey.data[1] = 200;
    struct Case {
        const Image& img;
        int mask;
        std::string contents;
    };
    const Case cases[] = {
        {colour, 0, "P6 \n2 2\n255\n" + colour_raster},
        {colour, 1, "P5\n2 2\n1\n" + bytes({1, 1, 0, 1})},
        {rgba, 0, "P6 \n2 1\n255\n" + bytes({1, 2, 3, 5, 6, 7})},  // alpha dropped
        {rgba, 1, "P5\n2 1\n1\n" + bytes({1, 1})},
        {grey, 0, "P6 \n2 1\n255\n" + bytes({0, 0, 0, 200, 200, 200})},
        {grey, 1, "P5\n2 1\n1\n" + bytes({0, 1})},
        {empty, 0, "P6 \n0 0\n255\n"},
        {empty, 1, "P5\n0 0\n1\n"},
        {bare, 0, "P6 \n0 0\n255\n"},
    };
    for (const Case& c : cases) {
        // Both names are removed first, so the file compared is the one this case wrote.
        std::filesystem::remove("out.ppm");
        std::filesystem::remove("out.pgm");
        EXPECT_EQ(save(c.img, "out", "", c.mask).result, 1);
        EXPECT_EQ(read_file(c.mask ? "out.pgm" : "out.ppm"), c.contents);
    }
}

// The colour file reads back byte for byte. The mask reads back as 255 or 0 in all three channels,
// because maxval 1 scales 1 up to 255.
TEST(PpmWriter, WrittenFilesReadBack)
{
    ScratchDir dir;
    const InDirectory here(dir.path());
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {5, 3}, {1, 17}, {17, 1}, {64, 64}}) {
        const Image img = scrambled(w, h, 3);
        ASSERT_EQ(save(img, "c", "", 0).result, 1);
        ASSERT_EQ(save(img, "m", "", 1).result, 1);
        Image colour(3), mask(3);
        EXPECT_EQ(load(colour, "c.ppm").result, 1);
        EXPECT_EQ(bytes_of(colour), bytes_of(img));
        EXPECT_EQ(load(mask, "m.pgm").result, 1);
        for (int i = 0; i < img.nr_pixels; ++i) {
            const std::uint8_t v = img.data[3 * static_cast<std::size_t>(i)] ? 255 : 0;
            EXPECT_EQ(mask.data[3 * static_cast<std::size_t>(i)], v);
            EXPECT_EQ(mask.data[3 * static_cast<std::size_t>(i) + 1], v);
            EXPECT_EQ(mask.data[3 * static_cast<std::size_t>(i) + 2], v);
        }
    }
}

// A missing directory fails when the file is created. /dev/full accepts the open but fails the
// writes, so the writer prints "Error writing" and returns 0.
TEST(PpmWriter, FailuresAreReported)
{
    ScratchDir dir;
    const InDirectory here(dir.path());
    const Image img = scrambled(2, 2, 3);
    const Saved missing = save(img, "a", "missing", 0);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.lines, (std::vector<std::string>{"save_ppm_file(./missing/a.ppm)", "error creating [./missing/a.ppm]"}));

    // A full disk: every byte must reach the file for a 1.
    std::filesystem::create_symlink("/dev/full", "full.ppm");
    const Saved full = save(img, "full.ppm", "", 0);
    EXPECT_EQ(full.result, 0);
    EXPECT_EQ(full.lines, (std::vector<std::string>{"save_ppm_file(full.ppm)", "Error writing [full.ppm]"}));

    // Pixels without storage (after a JPEG load) are not written.
    Image none = scrambled(2, 2, 3);
    {
        CoutCapture quiet;
        // Without JPEG support this drops the storage, leaving a 2 x 2 image with no bytes, and
        // the writer refuses it before creating any file.
        none.load_jpg_file("x.jpg");
    }
    for (int mask : {0, 1}) {
        const Saved s = save(none, "none", "", mask);
        const std::string path = mask ? "none.pgm" : "none.ppm";
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.lines, (std::vector<std::string>{"save_ppm_file(" + path + ")",
                                                     "error: no pixel storage to write to [" + path + "]"}));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Without JPEG support save_jpg_file prints an error, returns 0, creates no file and leaves the
// image's 12 bytes in place.
TEST(JpegStubs, ReportAndWriteNothing)
{
    ScratchDir dir;
    const InDirectory here(dir.path());
    const Image img = scrambled(2, 2, 3);
    CoutCapture out;
    EXPECT_EQ(img.save_jpg_file("test.jpg", 75), 0);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"Error: Image class was compiled with JPEG support disabled"});
    EXPECT_FALSE(std::filesystem::exists("test.jpg"));
    EXPECT_EQ(img.data.size(), 12u);
}

} // namespace
