#pragma once
// Shared pieces of the image tests: images from pixel lists, their bytes, and
// files read through the PPM/PGM reader.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/Image.h"
#include "tests/support/test_support.h"

namespace image_testing {

inline std::vector<std::uint8_t> bytes_of(const Image& img)
{
    return {img.data.data(), img.data.data() + img.data.size()};
}

// An image whose byte i is pattern(i).
template <class Pattern>
Image patterned(int width, int height, int bpp, Pattern pattern)
{
    Image img(width, height, bpp);
    for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<std::uint8_t>(pattern(i));
    return img;
}

// A scrambled colour image (every byte value appears in larger ones).
inline Image scrambled(int width, int height, int bpp)
{
    return patterned(width, height, bpp, [](std::size_t i) { return (i * 2654435761u) >> 11; });
}

struct Loaded {
    int result = 0;
    std::vector<std::string> lines;
};

// Reads path into img, capturing the console.
inline Loaded load(Image& img, const std::filesystem::path& path, int verbose = 0)
{
    testing_support::CoutCapture out;
    Loaded r;
    r.result = img.load_ppm_file(path.string(), "", verbose);
    r.lines = out.lines();
    return r;
}

// The file contents read into an image of bpp bytes per pixel.
inline Loaded load_bytes(Image& img, const std::string& contents, int verbose = 0)
{
    testing_support::ScratchDir dir;
    testing_support::write_file(dir / "in.ppm", contents);
    return load(img, dir / "in.ppm", verbose);
}

// Runs in dir while it lives (for the relative paths of the path rule).
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(saved_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

} // namespace image_testing
