// Whole-image operations: byte operations, geometry, drawing, the bounding
// box and the neighbourhood scans.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/pixel_layout.h"
#include "platform/console.h"

namespace {

// The low 8 bits of v cut toward zero through a 64-bit integer; 0 for NaN
// and values beyond that integer's range.
std::uint8_t low_byte(double v)
{
    // The range test is written so that NaN fails it too. Inside it the value fits a 64-bit
    // integer, and the cast keeps its low 8 bits. For example, 300.7 becomes 300 and then 44, and
    // -1.5 becomes -1 and then 255.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return 0;
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(v));
}

// Every stored byte through a table of the 256 values.
template <class F>
void map_bytes(Image& img, F f)
{
    std::uint8_t table[256];
    // f runs 256 times whatever the image size, so per-byte work is one table lookup; f must
    // depend only on the byte it is given.
    for (int b = 0; b < 256; ++b) table[b] = f(static_cast<std::uint8_t>(b));
    std::uint8_t* p = img.data.data();
    const std::size_t n = img.data.size();
    // An image without storage has a size of 0, so nothing changes.
    for (std::size_t i = 0; i < n; ++i) p[i] = table[p[i]];
}

// Grey images are excluded because they have no separate colour bytes to compare or set.
bool has_colour_bytes(const Image& img) { return img.bytes_per_pixel == 3 || img.bytes_per_pixel == 4; }

// The scans step three bytes at a time: other images are left alone.
bool scannable(const Image& img)
{
    if (img.bytes_per_pixel == 3) return true;
    say("  error: needs 3 bytes per pixel, not ", img.bytes_per_pixel);
    return false;
}

// Only bytes 0 to 2 are compared, so a fourth alpha byte never affects a match.
bool same_colour(const std::uint8_t* p, const std::uint8_t c[3]) { return p[0] == c[0] && p[1] == c[1] && p[2] == c[2]; }

// Pixel offsets of the eight neighbours in the scans' order.
std::array<std::int64_t, 8> neighbour_offsets(int width)
{
    std::array<std::int64_t, 8> d{};
    for (std::size_t k = 0; k < 8; ++k) {
        const int dir = image_detail::eight_directions[k];
        // Rows are width pixels apart, so a pixel offset is dx + dy * width. With width 5,
        // direction 0 (dx +1, dy -1) gives -4. It is done in 64 bits so large widths do not
        // overflow.
        d[k] = image_detail::nb_dx[dir] + std::int64_t{image_detail::nb_dy[dir]} * width;
    }
    return d;
}

// Gives every marked pixel bytes 0-2 of colour.
void paint_marked(Image& img, const platform::HeapArray& marks, const std::uint8_t colour[3])
{
    // The marks array holds one byte per pixel, so mark i covers bytes 3i to 3i+2; the scans run
    // only on three-byte images.
    std::uint8_t* p = img.data.data();
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i]) std::memcpy(p + 3 * i, colour, 3);
}

// The two scans that decide on the image as it was and change it after,
// with one mark per pixel. visit(pixels, i, offsets, marks) runs for each
// interior pixel i (every neighbour exists) of the colour sought, marks
// pixels and gives the number it listed; then the marked pixels get paint.
template <class Visit>
void scan_then_paint(Image& img, const char* listed_words, const std::uint8_t colour[3], const std::uint8_t paint[3],
                     Visit visit)
{
    if (!scannable(img)) return;
    platform::HeapArray marks;
    std::uint64_t listed = 0;
    // Images narrower or shorter than 3 have no interior pixel. They skip the scan, report 0 and
    // are left unchanged.
    if (!img.data.empty() && img.width >= 3 && img.height >= 3) {
        // If allocation fails, the image is left unchanged.
        if (!marks.try_allocate(static_cast<std::size_t>(img.nr_pixels))) {
            say("  error: out of memory for ", img.nr_pixels, " marks");
            return;
        }
        const auto d = neighbour_offsets(img.width);
        const std::uint8_t* p = img.data.data();
        // Only rows 1 to height-2 and columns 1 to width-2 are visited, so every i + offset stays
        // inside the pixels.
        for (std::int64_t y = 1; y + 1 < img.height; ++y)
            for (std::int64_t i = y * img.width + 1; i < (y + 1) * img.width - 1; ++i)
                if (same_colour(p + 3 * i, colour)) listed += visit(p, i, d, marks);
    }
    say(listed_words, listed, " pixels");
    // Painting comes after the whole scan, so each decision reads the image as it was, and a pixel
    // painted now cannot trigger marks in the same call.
    if (listed) paint_marked(img, marks, paint);
}

} // namespace

// ---------------------------------------------------------------------------
// Byte operations

void Image::invert()
{
    say("Image::invert");
    map_bytes(*this, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
}

void Image::threshold(std::uint8_t t)
{
    // Because b >= 0 always holds, a threshold of 0 makes every byte 255.
    map_bytes(*this, [t](std::uint8_t b) { return static_cast<std::uint8_t>(b >= t ? 255 : 0); });
}

void Image::scale_values(double factor)
{
    // The product is not clamped, so it wraps. With factor 1.5, a byte of 200 becomes 300 and is
    // stored as 44.
    map_bytes(*this, [factor](std::uint8_t b) { return low_byte(b * factor); });
}

void Image::blend(const Image& source, double alpha)
{
    const std::size_t n = data.size();
    if (n == 0) return;
    // A grey source is spread over three bytes of this image.
    const bool grey = source.bytes_per_pixel == 1;
    // Byte i reads source byte i / 3, so the last byte n-1 needs (n-1)/3 + 1 source bytes. For
    // example, n = 12 needs 4.
    const std::size_t needed = grey ? (n - 1) / 3 + 1 : n;
    if (source.data.size() < needed) {
        say("Image::blend error: the source holds ", source.data.size(), " of the ", needed, " bytes needed");
        return;
    }
    std::uint8_t* p = data.data();
    const std::uint8_t* s = source.data.data();
    const double keep = 1 - alpha;
    if (grey) {
        for (std::size_t i = 0; i < n; ++i) p[i] = low_byte(s[i / 3] * alpha + p[i] * keep);
    } else {
        // A source that is not grey is mixed byte for byte, on the same layout as this image.
        for (std::size_t i = 0; i < n; ++i) p[i] = low_byte(s[i] * alpha + p[i] * keep);
    }
}

void Image::replace_colour(int r1, int g1, int b1, int r2, int g2, int b2)
{
    if (!has_colour_bytes(*this)) return;
    const std::uint8_t sought[3] = {static_cast<std::uint8_t>(r1), static_cast<std::uint8_t>(g1),
                                    static_cast<std::uint8_t>(b1)};
    const std::uint8_t repl[3] = {static_cast<std::uint8_t>(r2), static_cast<std::uint8_t>(g2),
                                  static_cast<std::uint8_t>(b2)};
    const auto step = static_cast<std::size_t>(bytes_per_pixel);
    std::uint8_t* p = data.data();
    // The bound i + step <= size keeps each compared pixel whole; a fourth alpha byte is kept as
    // it was.
    for (std::size_t i = 0; i + step <= data.size(); i += step)
        if (same_colour(p + i, sought)) std::memcpy(p + i, repl, 3);
}

// ---------------------------------------------------------------------------
// Geometry

void Image::vertical_flip()
{
    say("Image::vertical_flip");
    if (data.empty()) return;
    const auto row = static_cast<std::size_t>(width) * bytes_per_pixel;
    // Row y swaps with row height-1-y, so for height 5, rows 0 and 4 swap, and rows 1 and 3 swap.
    // With an odd height the middle row stays.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = data.data() + row * static_cast<std::size_t>(y);
        std::uint8_t* b = data.data() + row * static_cast<std::size_t>(height - 1 - y);
        std::swap_ranges(a, a + row, b);
    }
}

namespace {

// Nearest source index of each of n targets over a source of m (m > 0),
// clamped to the last: growing to twice the size or more would reach m.
std::vector<int> nearest_sources(int n, int m)
{
    std::vector<int> src(static_cast<std::size_t>(n));
    // Target i maps to round(i / n * m). For n = 2 and m = 4 this gives [0, 2]. For n = 4 and m =
    // 2 it gives 0, 1, 1 and 2, and the 2 is clamped to 1.
    for (int i = 0; i < n; ++i)
        src[static_cast<std::size_t>(i)] =
            std::min(static_cast<int>(std::floor(static_cast<double>(i) / n * m + 0.5)), m - 1);
    return src;
}

} // namespace

void Image::resize(int new_width, int new_height)
{
    say("Image::resize(", new_width, ", ", new_height, ")");
    // An image without storage keeps its size. An invalid size or a failed allocation also changes
    // nothing, because the new storage replaces the old one only at the end.
    if (data.empty()) return;
    if (new_width < 1 || new_height < 1 || !image_detail::byte_count_fits_int(new_width, new_height, bytes_per_pixel)) {
        say("  error: invalid new size");
        return;
    }
    const auto bpp = static_cast<std::size_t>(bytes_per_pixel);
    const std::size_t bytes = static_cast<std::size_t>(new_width) * static_cast<std::size_t>(new_height) * bpp;
    platform::HeapArray target;
    if (!target.try_allocate(bytes)) {
        say("  error: out of memory for ", bytes, " bytes");
        return;
    }
    const std::vector<int> rows = nearest_sources(new_height, height);
    std::vector<std::size_t> columns(static_cast<std::size_t>(new_width));
    {
        const std::vector<int> c = nearest_sources(new_width, width);
        // Column indices are turned into byte offsets once here, so the inner loop does no
        // multiplication per pixel.
        for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = static_cast<std::size_t>(c[j]) * bpp;
    }
    const std::size_t src_row = static_cast<std::size_t>(width) * bpp;
    const std::size_t dst_row = static_cast<std::size_t>(new_width) * bpp;
    // The pixel size becomes a compile-time constant, so each memcpy copies a fixed 1, 3 or 4
    // bytes.
    image_detail::with_pixel_size(bytes_per_pixel, [&](auto pixel) {
        constexpr std::size_t size = decltype(pixel)::value;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::uint8_t* out = target.data() + i * dst_row;
            if (i > 0 && rows[i] == rows[i - 1]) {  // same source row: copy the row just made
                std::memcpy(out, out - dst_row, dst_row);
                continue;
            }
            const std::uint8_t* in = data.data() + static_cast<std::size_t>(rows[i]) * src_row;
            for (std::size_t j = 0; j < columns.size(); ++j) std::memcpy(out + j * size, in + columns[j], size);
        }
    });
    data = std::move(target);
    width = new_width;
    height = new_height;
    // This cannot overflow, because byte_count_fits_int already bounded the product.
    nr_pixels = new_width * new_height;
}

Image Image::sub_sample(int factor) const
{
    say("Image::sub_sample");
    // A factor below 1 gives a 0 x 0 result. Columns and rows left over after the last whole block
    // are dropped.
    const int w = factor < 1 ? 0 : width / factor;
    const int h = factor < 1 ? 0 : height / factor;
    say("  new dimensions: (", w, " x ", h, ")");
    Image result(w, h, bytes_per_pixel);
    // The result starts zeroed, so blocks with no hit stay black.
    if (data.empty() || result.data.empty()) return result;
    const auto bpp = static_cast<std::size_t>(bytes_per_pixel);
    std::vector<std::uint8_t> hit(static_cast<std::size_t>(w));
    for (int by = 0; by < h; ++by) {
        std::fill(hit.begin(), hit.end(), 0);
        // Each source row of the block adds to hit. p moves one pixel at a time over w * factor
        // pixels, ORing byte 0 of each pixel into its block's entry.
        for (int y = by * factor; y < (by + 1) * factor; ++y) {
            const std::uint8_t* p = data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * bpp;
            for (std::size_t bx = 0; bx < hit.size(); ++bx)
                for (int k = 0; k < factor; ++k, p += bpp) hit[bx] |= *p;
        }
        // A block with any non-zero byte 0 becomes 255 in every byte of its pixel.
        std::uint8_t* out = result.data.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(w) * bpp;
        for (std::size_t bx = 0; bx < hit.size(); ++bx)
            if (hit[bx]) std::memset(out + bx * bpp, 255, bpp);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Drawing

void Image::mark_pixel(int byte_index)
{
    // Grey images are left alone.
    if (has_colour_bytes(*this)) set_pixel_at(byte_index, marker_red, marker_green, marker_blue, 0);
}

void Image::draw_line(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    if (!has_colour_bytes(*this) || data.empty()) return;
    // If the box of the two ends misses the image, there is nothing to plot.
    if (std::max(x0, x1) < 0 || std::min(x0, x1) >= width || std::max(y0, y1) < 0 || std::min(y0, y1) >= height)
        return;  // wholly outside
    // The differences are taken in 64 bits, so endpoints far apart cannot overflow.
    std::int64_t x = x0, y = y0;
    const std::int64_t dx = std::abs(std::int64_t{x1} - x0), dy = std::abs(std::int64_t{y1} - y0);
    const int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    // Only points inside are plotted; x and y move one way, so once either
    // has left the image in its direction no later point is inside.
    const auto gone = [&] { return (sx > 0 ? x >= width : x < 0) || (sy > 0 ? y >= height : y < 0); };
    const auto plot = [&] {
        if (x >= 0 && x < width && y >= 0 && y < height)
            set_pixel(static_cast<int>(x), static_cast<int>(y), r, g, b, 0);
    };
    // Steps along the major axis; the minor one follows when the error is positive.
    const auto walk = [&](std::int64_t& major, std::int64_t& minor, int s_major, int s_minor, std::int64_t d_major,
                          std::int64_t d_minor) {
        // Bresenham's error term. For (0,0) to (4,2), e runs 0, 4, 0, 4, 0 and the plotted points
        // are (0,0), (1,0), (2,1), (3,1) and (4,2).
        std::int64_t e = 2 * d_minor - d_major;
        // Stopping once gone() is true ends lines that run far outside without stepping through
        // all their points.
        for (std::int64_t n = 0; n <= d_major && !gone(); ++n) {
            plot();
            major += s_major;
            if (e > 0) {
                minor += s_minor;
                e += 2 * d_minor - 2 * d_major;
            } else {
                e += 2 * d_minor;
            }
        }
    };
    if (dx >= dy)
        walk(x, y, sx, sy, dx, dy);
    else
        walk(y, x, sy, sx, dy, dx);
}

void Image::draw_line(int x0, int y0, int x1, int y1) { draw_line(x0, y0, x1, y1, 255, 255, 255); }

// ---------------------------------------------------------------------------
// Bounding box and dump

void Image::compute_bounding_box()
{
    // With no set pixel the box stays empty: min_x is width+1 and max_x is -1, so each min is
    // above its max.
    min_x = width + 1;
    min_y = height + 1;
    max_x = -1;
    max_y = -1;
    if (data.empty()) return;
    const auto bpp = static_cast<std::size_t>(bytes_per_pixel);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * bpp;
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (row[static_cast<std::size_t>(x) * bpp]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        min_x = std::min(min_x, first);
        max_x = std::max(max_x, last);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
}

void Image::get_bounding_box(int& min_x_, int& min_y_, int& max_x_, int& max_y_) const
{
    min_x_ = min_x;
    min_y_ = min_y;
    max_x_ = max_x;
    max_y_ = max_y;
}

void Image::print_blue() const
{
    say("Image::print_blue");
    if (data.empty()) return;
    const auto bpp = static_cast<std::size_t>(bytes_per_pixel);
    const std::size_t blue = bpp == 1 ? 0 : 2;  // grey is its own blue
    std::string line(static_cast<std::size_t>(width), '0');
    // Rows are stored bottom to top, so the top row prints first. Each byte 2 prints as 1 when set
    // and 0 when clear; grey images use their only byte.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * bpp;
        // With four bytes per pixel, byte 2 is still blue.
        for (std::size_t x = 0; x < line.size(); ++x) line[x] = row[x * bpp + blue] ? '1' : '0';
        say(line);
    }
}

// ---------------------------------------------------------------------------
// Neighbourhood scans

void Image::find_boundary()
{
    say("Image::find_boundary");
    if (!scannable(*this) || data.empty()) return;
    std::uint8_t* p = data.data();
    for (int i = 0; i < nr_pixels; ++i) {
        const int at = 3 * i;
        // Only pixels whose blue equals the marker blue are candidates.
        if (p[at + 2] != marker_blue) continue;
        for (int k = 0; k < 4; ++k) {
            // A neighbour that does not exist counts as one with byte 0 clear.
            const int nb = get_nb4_index(at, k, -1);
            // Pixels change in place while the loop runs. This only changes byte 2, and the test
            // reads byte 0, so the order of the loop does not affect the result.
            if (nb < 0 || p[nb] == 0) {
                p[at + 2] = boundary_blue;
                break;
            }
        }
    }
}

void Image::find_neighbours(const std::uint8_t colour[3], const std::uint8_t neighbour_colour[3])
{
    say("Image::find_neighbours");
    // Pixels of colour that touch neighbour_colour are painted black.
    static constexpr std::uint8_t black[3] = {0, 0, 0};
    scan_then_paint(*this, "colouring up to ", colour, black, [&](const std::uint8_t* p, std::int64_t i, const auto& d, auto& marks) {
        std::uint64_t n = 0;
        // Each matching neighbour adds 1, so one pixel can add up to 8 to the reported count.
        for (const std::int64_t off : d) n += same_colour(p + 3 * (i + off), neighbour_colour);
        if (n) marks[static_cast<std::size_t>(i)] = 1;
        return n;
    });
}

void Image::dilate(const std::uint8_t colour[3])
{
    say("Image::dilate(", int{colour[0]}, ", ", int{colour[1]}, ", ", int{colour[2]}, ")");
    scan_then_paint(*this, "adding up to ", colour, colour, [](const std::uint8_t*, std::int64_t i, const auto& d, auto& marks) {
        // Every neighbour of a pixel of colour is marked, so the region grows by exactly one pixel
        // per call. The count adds 8 per pixel, including neighbours already marked or already of
        // that colour, hence "up to".
        for (const std::int64_t off : d) marks[static_cast<std::size_t>(i + off)] = 1;
        return std::uint64_t{8};
    });
}
