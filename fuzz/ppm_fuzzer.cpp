// PPM/PGM files: the bytes are read into images of one, three and four bytes
// per pixel, which must agree with each other; a colour image that reads is
// written as P6 and must read back the same. Every console line must be
// printable and short: echoes of the file are bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "image/Image.h"

namespace {

using fuzz_support::check;

// One private file per process, never a fixed name.
std::string scratch_name(const char* what, const std::string& suffix = "")
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kerdal-fuzz-" + what + "-XXXXXX" + suffix;
    const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    check(fd >= 0, "mkstemp");
    close(fd);
    return pattern;
}

struct Scratch {
    std::string input = scratch_name("in");
    std::string output = scratch_name("out", ".ppm");
    ~Scratch()
    {
        unlink(input.c_str());
        unlink(output.c_str());
    }
};

void check_consistent(const Image& img)
{
    check(img.bytes_per_pixel == 1 || img.bytes_per_pixel == 3 || img.bytes_per_pixel == 4, "bytes per pixel");
    check(img.width >= 0 && img.height >= 0, "size is not negative");
    check(img.nr_pixels == img.width * img.height, "nr_pixels is width x height");
    check(img.data.empty() || img.data.size() == static_cast<std::size_t>(img.byte_count()), "storage fits the size");
}

// The console lines of a read, checked as they come.
class CheckedConsole {
public:
    CheckedConsole() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
    ~CheckedConsole()
    {
        std::cout.rdbuf(saved_);
        std::string line;
        std::istringstream lines(text_.str());
        while (std::getline(lines, line)) {
            check(line.size() <= 400, "console lines are bounded");
            for (const char c : line) check(c >= 0x20 && c < 0x7F, "console lines are printable");
        }
    }
    CheckedConsole(const CheckedConsole&) = delete;
    CheckedConsole& operator=(const CheckedConsole&) = delete;

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

int read_into(Image& img, const std::string& path, int verbose)
{
    const CheckedConsole console;
    const int result = img.load_ppm_file(path, "", verbose);
    check(result == 0 || result == 1, "result is 0 or 1");
    check_consistent(img);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Scratch files;
    std::ofstream(files.input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    Image colour(3), grey(1), alpha(4);
    const int result = read_into(colour, files.input, 1);
    const int grey_result = read_into(grey, files.input, 0);
    const int alpha_result = read_into(alpha, files.input, 0);
    // The bound on one allocation may refuse the larger images only.
    if (alpha.data.empty() != grey.data.empty()) {
        check(alpha.data.empty() && alpha_result == 0, "only a larger image is refused");
        check(!colour.data.empty() || colour.width == 0, "a refused image stays as it was");
        return 0;
    }
    check(grey_result == result && alpha_result == result, "reads agree");
    check(grey.width == colour.width && alpha.width == colour.width && grey.height == colour.height &&
              alpha.height == colour.height,
          "sizes agree");
    // Each sample takes a byte of the input at least: the pixels past that
    // many were not reached (and touching them would fault in a lazily
    // zeroed image of up to the allocation bound).
    const std::size_t reached = std::min(static_cast<std::size_t>(colour.nr_pixels), size);
    for (std::size_t p = 0; p < reached && !colour.data.empty(); ++p) {
        check(grey.data[p] == colour.data[3 * p], "grey keeps red");
        check(std::memcmp(&alpha.data[4 * p], &colour.data[3 * p], 3) == 0 && alpha.data[4 * p + 3] == 0,
              "four bytes are the colour and alpha 0");
    }
    if (result != 1) return 0;

    {
        const QuietConsole quiet;
        check(colour.save_ppm_file(files.output, "", 0) == 1, "a read image writes");
    }
    Image back(3);
    check(read_into(back, files.output, 0) == 1, "a written image reads back");
    check(back.width == colour.width && back.height == colour.height, "read back with the same size");
    check(back.data.size() == colour.data.size() &&
              std::memcmp(back.data.data(), colour.data.data(), colour.data.size()) == 0,
          "read back with the same pixels");
    return 0;
}
