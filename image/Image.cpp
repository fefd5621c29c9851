// The raster: construction, storage, single pixels and index arithmetic.
#include "image/Image.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "image/pixel_layout.h"
#include "platform/console.h"

namespace {

bool valid_bytes_per_pixel(int bpp) { return bpp == 1 || bpp == 3 || bpp == 4; }

// An int, or -1 when the value lies beyond one.
int int_or_none(std::int64_t v) { return v < INT_MIN || v > INT_MAX ? -1 : static_cast<int>(v); }

// Gives img zeroed storage for w x h pixels of bpp bytes; who names the
// operation in its error lines. On failure img is 0 x 0 without storage and
// keeps its (valid) bytes per pixel.
bool size_image(Image& img, const char* who, int w, int h, int bpp)
{
    img.data.reset();
    img.width = img.height = img.nr_pixels = 0;
    const auto args = [&] { return std::to_string(w) + ", " + std::to_string(h) + ", " + std::to_string(bpp); };
    if (!valid_bytes_per_pixel(bpp)) {
        say(who, "(", args(), ") error: bytes per pixel must be 1, 3 or 4");
        return false;
    }
    img.bytes_per_pixel = bpp;
    if (w < 0 || h < 0 || !image_detail::byte_count_fits_int(w, h, bpp)) {
        say(who, "(", args(), ") error: invalid size");
        return false;
    }
    const auto bytes = static_cast<std::size_t>(std::int64_t{w} * h * bpp);
    if (!img.data.try_allocate(bytes)) {
        say(who, "(", args(), ") error: out of memory for ", bytes, " bytes");
        return false;
    }
    img.width = w;
    img.height = h;
    img.nr_pixels = w * h;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and storage

Image::Image(int bpp) : name("(no name)")
{
    if (valid_bytes_per_pixel(bpp))
        bytes_per_pixel = bpp;
    else
        say("Image::Image(", bpp, ") error: bytes per pixel must be 1, 3 or 4");
}

Image::Image(int w, int h, int bpp) { size_image(*this, "Image::Image", w, h, bpp); }

Image::Image(const Image& other)
    : bytes_per_pixel(other.bytes_per_pixel), width(other.width), height(other.height), nr_pixels(other.nr_pixels)
{
    if (other.data.empty()) return;  // nothing stored, nothing to copy
    const auto bytes = static_cast<std::size_t>(other.byte_count());
    if (!data.try_allocate(bytes)) {
        say("Image::Image(const Image&) error: out of memory for ", bytes, " bytes");
        width = height = nr_pixels = 0;
        return;
    }
    std::memcpy(data.data(), other.data.data(), bytes);
}

Image::Image(Image&& other) noexcept { *this = std::move(other); }

Image& Image::operator=(Image&& other) noexcept
{
    if (this != &other) {
        name = std::move(other.name);
        data = std::move(other.data);
        bytes_per_pixel = other.bytes_per_pixel;
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        nr_pixels = std::exchange(other.nr_pixels, 0);
        min_x = other.min_x;
        min_y = other.min_y;
        max_x = other.max_x;
        max_y = other.max_y;
    }
    return *this;
}

bool Image::init(int w, int h, int bpp) { return size_image(*this, "Image::init", w, h, bpp); }

void Image::fill(int value)
{
    if (!data.empty()) std::memset(data.data(), static_cast<std::uint8_t>(value), data.size());
}

void Image::copy_pixels(const Image& other)
{
    if (data.empty()) return;
    if (other.data.size() < data.size()) {
        say("Image::copy_pixels error: the source holds ", other.data.size(), " of the ", data.size(),
            " bytes needed");
        return;
    }
    std::memcpy(data.data(), other.data.data(), data.size());
}

// ---------------------------------------------------------------------------
// Pixels

namespace {

// The first byte of the bytes_per_pixel bytes at byte index i, or null when
// they are not all stored.
template <class Img>
auto pixel_bytes(Img& img, std::int64_t i)
{
    decltype(img.data.data()) none = nullptr;
    if (i < 0 || i + img.bytes_per_pixel > static_cast<std::int64_t>(img.data.size())) return none;
    return img.data.data() + i;
}

// -1 (no pixel) when the index is beyond an int: the storage never is.
std::int64_t pixel_start(const Image& img, int x, int y) { return img.get_index(x, y, -1); }

void put(Image& img, std::int64_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    std::uint8_t* p = pixel_bytes(img, i);
    if (!p) return;
    p[0] = r;
    if (img.bytes_per_pixel == 1) return;
    p[1] = g;
    p[2] = b;
    if (img.bytes_per_pixel == 4) p[3] = a;
}

} // namespace

void Image::set_pixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    put(*this, pixel_start(*this, x, y), r, g, b, a);
}

void Image::set_alpha(int x, int y, std::uint8_t a)
{
    if (bytes_per_pixel != 4) return;  // no alpha byte: byte 3 is the next pixel's
    if (std::uint8_t* p = pixel_bytes(*this, pixel_start(*this, x, y))) p[3] = a;
}

void Image::set_pixel_at(int byte_index, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    put(*this, byte_index, r, g, b, a);
}

void Image::get_pixel(int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const
{
    const std::uint8_t* p = pixel_bytes(*this, pixel_start(*this, x, y));
    if (!p) {
        r = g = b = 0;
    } else if (bytes_per_pixel == 1) {
        r = g = b = p[0];
    } else {
        r = p[0];
        g = p[1];
        b = p[2];
    }
}

void Image::get_pixel(int x, int y, std::uint8_t rgb[3]) const { get_pixel(x, y, rgb[0], rgb[1], rgb[2]); }

void Image::get_xy(int byte_index, int& x, int& y) const
{
    if (width <= 0) {
        x = y = -1;
        return;
    }
    const int p = byte_index / bytes_per_pixel;
    x = p % width;
    y = p / width;
}

// ---------------------------------------------------------------------------
// Index arithmetic

int Image::get_index(int x, int y, int step) const
{
    if (step == -1) step = bytes_per_pixel;
    // The pixel index fits 64 bits; it is multiplied only when it is an int,
    // so the product fits as well.
    const std::int64_t p = std::int64_t{x} + std::int64_t{y} * width;
    if (p < INT_MIN || p > INT_MAX) return step == 0 ? 0 : -1;
    return int_or_none(p * step);
}

int Image::get_index(double x, double y, int step) const
{
    if (step == -1) step = bytes_per_pixel;
    const double v = (width * std::floor(y + 0.5) + std::floor(x + 0.5)) * step;
    // Cut toward zero; NaN fails both tests.
    if (!(v > double{INT_MIN} - 1.0 && v < double{INT_MAX} + 1.0)) return -1;
    return static_cast<int>(v);
}

int Image::get_nb_index(int byte_index, int direction, int step) const
{
    if (step == -1) step = bytes_per_pixel;
    std::int64_t candidate = -1;
    if (direction >= 0 && direction <= 8) {
        const auto d = std::int64_t{image_detail::nb_dx[direction]} + std::int64_t{image_detail::nb_dy[direction]} * width;
        candidate = byte_index + std::int64_t{step} * d;
    }
    if (candidate >= 0 && candidate < std::int64_t{step} * nr_pixels && candidate <= INT_MAX)
        return static_cast<int>(candidate);
    say("  error: Image::get_nb_index would return ", candidate);
    return -1;
}

int Image::get_nb4_index(int byte_index, int k, int step) const
{
    static constexpr int directions[4] = {1, 3, 5, 7};
    return get_nb_index(byte_index, k >= 0 && k <= 3 ? directions[k] : -1, step);
}
