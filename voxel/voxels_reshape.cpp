// Copy buffers and operations that change a grid's values or shape as a
// whole. Reshapes copy whole rows between the old and the new layout and hold
// no more than the old and the new array at once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/console.h"
#include "voxel/Voxels.h"
#include "voxel/voxel_words.h"

namespace {

// Where voxel (i, j, k) of an array lies, given its row and slice strides.
struct Layout {
    unsigned char* base;
    std::size_t row;
    std::size_t slice;
    unsigned char* at(int i, int j, int k) const { return base + i * slice + j * row + static_cast<std::size_t>(k); }
};

// The rows of a box of extent (slowest, middle, fastest) from one layout,
// starting at origin, to another, starting at target.
void copy_box(const Layout& from, std::array<int, 3> origin, const Layout& to, std::array<int, 3> target,
              std::array<int, 3> extent)
{
    if (extent[0] <= 0 || extent[1] <= 0 || extent[2] <= 0) return;
    for (int i = 0; i < extent[0]; ++i)
        for (int j = 0; j < extent[1]; ++j)
            std::memcpy(to.at(target[0] + i, target[1] + j, target[2]), from.at(origin[0] + i, origin[1] + j, origin[2]),
                        static_cast<std::size_t>(extent[2]));
}

Layout layout_of(platform::HeapArray& values, int width, int height)
{
    return {values.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(width) * static_cast<std::size_t>(height)};
}

Layout layout_of(Voxels& g)
{
    return layout_of(g.voxels, g.width, g.height);
}

// Puts values, of the given extents (already checked), in place of the grid's
// voxels. A present types array follows with zeroed bytes of the new size, so
// nothing that walks types passes its end.
void take_storage(Voxels& g, platform::HeapArray&& values, int width, int height, int depth)
{
    g.voxels = std::move(values);
    g.width = width;
    g.height = height;
    g.depth = depth;
    g.wxh = width * height;
    g.size = std::int64_t{depth} * g.wxh;
    if (g.types) {
        g.types.reset();
        if (g.size > 0) g.types = platform::HeapArray(static_cast<std::size_t>(g.size));
    }
    g.build_all_offsets();
}

// The first n bytes of from into a buffer of exactly n bytes; one of that
// length already there is written over rather than allocated again.
void copy_into(platform::HeapArray& buffer, const platform::HeapArray& from, std::size_t n)
{
    if (buffer.size() != n) {
        buffer.reset();
        buffer = platform::HeapArray(n);
    }
    if (n > 0) std::memcpy(buffer.data(), from.data(), n);
}

// A copy buffer serves only while it holds a byte for every voxel.
bool copy_available(const Voxels& g, const char* line)
{
    if (g.copy && g.copy.size() >= static_cast<std::size_t>(g.size)) return true;
    say(line);
    return false;
}

// In-place transposes of n x n byte squares: square p starts at base +
// p * plane_stride, its row r at r * row_stride from there. A tile of up to
// 64 x 64 above the diagonal and its mirror below go through two buffers,
// every square before the next tile, so a stack of squares one row apart is
// walked row after row; the rows and columns past the last whole block go
// byte by byte. Through the buffers each row of a tile is read once: 8 x 8
// blocks exchanged in place read each row of the mirror tile eight times, and
// at a row stride of 256 KB all of a tile's rows share one cache set, so they
// did not stay between the reads (swap_xy at 512^3 took 1.8x as long).
void transpose_squares(unsigned char* base, std::size_t row_stride, int n, int planes, std::size_t plane_stride)
{
    constexpr std::size_t tile = 64;
    // Buffer rows an odd number of words past two cache lines, so the eight
    // rows of a block start at eight different offsets within a line: rows
    // 64 or 128 bytes apart made the swaps 1.06x as slow.
    constexpr std::size_t pitch = 2 * 64 + 8;
    alignas(64) unsigned char lower[tile][pitch];
    alignas(64) unsigned char upper[tile][pitch];
    const std::size_t whole = static_cast<std::size_t>(n / 8 * 8);
    auto at = [&](unsigned char* square, std::size_t r, std::size_t c) { return square + r * row_stride + c; };
    // A whole tile's row as a copy of known length, a few vector moves: the
    // copy of a length known only here branched on it for every row, and
    // took swap_yz at 512^3 1.2x as long.
    auto copy_row = [](unsigned char* to, const unsigned char* from, std::size_t bytes) {
        if (bytes == tile)
            std::memcpy(to, from, tile);
        else
            std::memcpy(to, from, bytes);
    };
    for (std::size_t rb = 0; rb < whole; rb += tile)
        for (std::size_t cb = rb; cb < whole; cb += tile) {
            const std::size_t rows = std::min(tile, whole - rb), columns = std::min(tile, whole - cb);
            for (int p = 0; p < planes; ++p) {
                unsigned char* square = base + static_cast<std::size_t>(p) * plane_stride;
                // The mirror tile (rows cb on, columns rb on) is read whole
                // first; each strip of eight rows above the diagonal is read
                // just before it takes the mirror's columns, while its rows
                // are still in the cache.
                for (std::size_t i = 0; i < columns; ++i) copy_row(lower[i], at(square, cb + i, rb), rows);
                for (std::size_t r = 0; r < rows; r += 8) {
                    if (cb != rb)
                        for (std::size_t i = r; i < r + 8; ++i) copy_row(upper[i], at(square, rb + i, cb), columns);
                    transpose_blocks(&lower[0][r], pitch, at(square, rb + r, cb), row_stride, columns, 8);
                }
                if (cb == rb) continue;
                for (std::size_t c = 0; c < columns; c += 8)
                    transpose_blocks(&upper[0][c], pitch, at(square, cb + c, rb), row_stride, rows, 8);
            }
        }
    const auto size = static_cast<std::size_t>(n);
    for (int p = 0; p < planes && whole < size; ++p) {
        unsigned char* square = base + static_cast<std::size_t>(p) * plane_stride;
        for (std::size_t r = 0; r < size; ++r)
            for (std::size_t c = std::max(whole, r + 1); c < size; ++c) std::swap(*at(square, r, c), *at(square, c, r));
    }
}

bool same_length(int a, int b)
{
    if (a == b) return true;
    say("  error: the two axes differ in length");
    return false;
}

} // namespace

void Voxels::make_copy()
{
    const std::size_t n = static_cast<std::size_t>(size);
    copy_into(copy, voxels, n);
    if (has_types()) copy_into(types_copy, types, n);
}

void Voxels::swap_copy()
{
    if (!copy_available(*this, "Voxels::swap_copy error: no copy available")) return;
    std::swap(voxels, copy);
    if (types_copy && types_copy.size() >= static_cast<std::size_t>(size)) std::swap(types, types_copy);
}

void Voxels::and_with_copy()
{
    if (!copy_available(*this, "Voxels::and_with_copy error: no copy available")) return;
    unsigned char* v = voxels.data();
    const unsigned char* c = copy.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(size); i < n; ++i) v[i] &= c[i];
}

void Voxels::dilate()
{
    say("Voxels::dilate");
    build_all_offsets();
    // Each row is marked from the up to nine inner rows around it: a clear
    // voxel becomes 3 when an inner voxel of value 1 lies within one step on
    // every axis. Marks never equal 1, so marking in place does not spread.
    if (width >= 3 && height >= 3 && depth >= 3) {
        const Layout grid = layout_of(*this);
        // near[k + 1] for source column k; the two ends stay 0.
        platform::HeapArray near(static_cast<std::size_t>(width) + 2);
        for (int i = 0; i < depth; ++i)
            for (int j = 0; j < height; ++j) {
                const int i0 = std::max(1, i - 1), i1 = std::min(depth - 2, i + 1);
                const int j0 = std::max(1, j - 1), j1 = std::min(height - 2, j + 1);
                if (i0 > i1 || j0 > j1) continue;
                std::memset(near.data(), 0, near.size());
                for (int si = i0; si <= i1; ++si)
                    for (int sj = j0; sj <= j1; ++sj) {
                        const unsigned char* src = grid.at(si, sj, 0);
                        for (int k = 1; k < width - 1; ++k) near[k + 1] |= src[k] == 1;
                    }
                unsigned char* out = grid.at(i, j, 0);
                const unsigned char* n = near.data();
                for (int k = 0; k < width; ++k) out[k] = (out[k] == 0 && (n[k] | n[k + 1] | n[k + 2])) ? 3 : out[k];
            }
    }
    unsigned char* v = voxels.data();
    const std::size_t n = static_cast<std::size_t>(size);
    if (has_types()) {
        unsigned char* t = types.data();
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = v[i] == 3 ? 1 : t[i];
            v[i] = v[i] == 3 ? 1 : v[i];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] == 3 ? 1 : v[i];
    }
}

bool Voxels::add_border(bool reverse)
{
    say("Voxels::add_border(reverse: ", reverse ? 1 : 0, ")");
    say("  old dimensions (d x h x w): ", depth, " x ", height, " x ", width);
    const std::int64_t step = reverse ? -2 : 2;
    const std::int64_t nd = depth + step, nh = height + step, nw = width + step;
    say("  new dimensions (d x h x w): ", nd, " x ", nh, " x ", nw);
    if (!extents_fit(nw, nh, nd)) return false;

    const int d = static_cast<int>(nd), h = static_cast<int>(nh), w = static_cast<int>(nw);
    platform::HeapArray next(static_cast<std::size_t>(nd * nh * nw));
    const Layout to = layout_of(next, w, h);
    if (reverse)
        copy_box(layout_of(*this), {1, 1, 1}, to, {0, 0, 0}, {d, h, w});
    else
        copy_box(layout_of(*this), {0, 0, 0}, to, {1, 1, 1}, {depth, height, width});
    take_storage(*this, std::move(next), w, h, d);
    notify_refs();
    return true;
}

void Voxels::invert()
{
    say("Voxels::invert");
    unsigned char* v = voxels.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(size); i < n; ++i) v[i] = static_cast<unsigned char>(1 - v[i]);
}

void Voxels::add_noise(double amount)
{
    say("Voxels::add_noise(", amount, ") ", "  DISABLED for now");
}

void Voxels::downsample(int threshold)
{
    const int w = width / 2, h = height / 2, d = depth / 2;
    const std::int64_t half_size = std::int64_t{d} * (h * w);
    say("Voxels::downsample from ", size, " to ", half_size);
    copy.reset();
    platform::HeapArray half(static_cast<std::size_t>(half_size));

    // Each new voxel counts exactly its 2 x 2 x 2 block; an odd extent's last
    // layer has no partner and is left out.
    const Layout from = layout_of(*this), to = layout_of(half, w, h);
    for (int a = 0; a < d; ++a)
        for (int b = 0; b < h; ++b) {
            const unsigned char* r00 = from.at(2 * a, 2 * b, 0);
            const unsigned char* r01 = from.at(2 * a, 2 * b + 1, 0);
            const unsigned char* r10 = from.at(2 * a + 1, 2 * b, 0);
            const unsigned char* r11 = from.at(2 * a + 1, 2 * b + 1, 0);
            unsigned char* out = to.at(a, b, 0);
            for (int c = 0; c < w; ++c) {
                const int k = 2 * c;
                const int n = (r00[k] != 0) + (r00[k + 1] != 0) + (r01[k] != 0) + (r01[k + 1] != 0) + (r10[k] != 0) +
                              (r10[k + 1] != 0) + (r11[k] != 0) + (r11[k + 1] != 0);
                out[c] = n >= threshold ? 1 : 0;
            }
        }

    // The full-size values go to the copy buffer, and a present types array
    // beside them; the grid gets zeroed types of the new size.
    platform::HeapArray old_values = std::move(voxels);
    platform::HeapArray old_types = std::move(types);
    take_storage(*this, std::move(half), w, h, d);
    copy = std::move(old_values);
    types_copy = std::move(old_types);
    if (types_copy && size > 0) types = platform::HeapArray(static_cast<std::size_t>(size));
}

void Voxels::crop()
{
    say("Voxels::crop");
    if (compute_bounding_box() == 0) return;
    const std::array<int, 3> e = bbox_extent;
    const std::int64_t new_size = std::int64_t{e[0]} * e[1] * e[2];
    say("  new size: ", new_size);
    platform::HeapArray next(static_cast<std::size_t>(new_size));
    copy_box(layout_of(*this), bbox_min, layout_of(next, e[2], e[1]), {0, 0, 0}, e);
    take_storage(*this, std::move(next), e[2], e[1], e[0]);
    print_filled_area();
}

std::int64_t Voxels::expand()
{
    const int s = std::max({width, height, depth});
    say("Voxels::expand");
    say("  new dimensions [", s, " x ", s, " x ", s, "]");
    if (!extents_fit(s, s, s)) return -1;
    platform::HeapArray cube(static_cast<std::size_t>(std::int64_t{s} * s * s));
    copy_box(layout_of(*this), {0, 0, 0}, layout_of(cube, s, s), {0, 0, 0}, {depth, height, width});
    take_storage(*this, std::move(cube), s, s, s);
    return compute_bounding_box();
}

bool Voxels::swap_yz()
{
    say("Voxels::swap_yz");
    if (!same_length(width, height)) return false;
    const Layout grid = layout_of(*this);
    for (int i = 0; i < depth; ++i) transpose_squares(grid.at(i, 0, 0), grid.row, width, 1, 0);
    return true;
}

bool Voxels::swap_xy()
{
    say("Voxels::swap_xy");
    if (!same_length(depth, width)) return false;
    const Layout grid = layout_of(*this);
    // The squares of consecutive middle indices lie one row apart.
    transpose_squares(grid.at(0, 0, 0), grid.slice, width, height, grid.row);
    return true;
}
