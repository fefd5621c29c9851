// PPM/PGM files: the bytes are read into images of one, three and four bytes
// per pixel, which must agree with each other; a colour image that reads is
// written as P6 and must read back the same. Every console line must be
// printable and short: echoes of the file are bounded.
//
// The reader takes only a path, so the bytes it reads lie in files held in
// memory (memfd), opened through /proc/self/fd: no disk write, no sync.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "image/Image.h"

namespace {

using fuzz_support::check;

// A file without a name on any file system, which the reader opens by path;
// hold() replaces its contents.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("kerdal-fuzz", MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_))
    {
        check(fd_ >= 0, "memfd_create");
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& path() const { return path_; }
    void hold(std::string_view bytes) const
    {
        check(ftruncate(fd_, 0) == 0, "ftruncate");
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            check(n > 0, "pwrite");
            done += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    std::string path_;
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
    static const MemoryFile input, output;
    input.hold({reinterpret_cast<const char*>(data), size});

    Image colour(3), grey(1), alpha(4);
    const int result = read_into(colour, input.path(), 1);
    const int grey_result = read_into(grey, input.path(), 0);
    const int alpha_result = read_into(alpha, input.path(), 0);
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

    // The P6 writer's bytes, as save_ppm_file would write them, in memory.
    std::ostringstream written;
    {
        const QuietConsole quiet;
        check(colour.save_ppm_stream(written, output.path(), 0) == 1, "a read image writes");
    }
    const std::string bytes = std::move(written).str();
    const std::string header = "P6 \n" + std::to_string(colour.width) + ' ' + std::to_string(colour.height) + "\n255\n";
    check(bytes.size() == header.size() + 3 * static_cast<std::size_t>(colour.nr_pixels) && bytes.starts_with(header),
          "the header and three bytes a pixel, nothing more");
    output.hold(bytes);
    Image back(3);
    check(read_into(back, output.path(), 0) == 1, "a written image reads back");
    check(back.width == colour.width && back.height == colour.height, "read back with the same size");
    check(back.data.size() == colour.data.size() &&
              std::memcmp(back.data.data(), colour.data.data(), colour.data.size()) == 0,
          "read back with the same pixels");
    return 0;
}
