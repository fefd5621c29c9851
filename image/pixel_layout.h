#pragma once
// Pixel layout helpers shared by the image sources: the neighbour directions
// and a dispatch on the pixel size, so hot loops copy fixed-size pixels.
#include <array>
#include <climits>
#include <cstdint>
#include <type_traits>

namespace image_detail {

// The neighbour directions of Image::get_nb_index: the column and row step of
// each (rows count upward). Directions 4 and 5 are both the right neighbour.
constexpr std::array<int, 9> nb_dx = {+1, 0, -1, -1, +1, +1, -1, 0, +1};
constexpr std::array<int, 9> nb_dy = {-1, -1, -1, 0, 0, 0, +1, +1, +1};

// The eight distinct neighbours, in the order the scans try them.
constexpr std::array<int, 8> eight_directions = {0, 1, 2, 3, 5, 6, 7, 8};

// True when w x h pixels (neither negative) of bpp bytes make at most
// INT_MAX bytes, the most an int index reaches. The pixel count is bounded
// before bpp multiplies it, so no product can leave 64 bits.
constexpr bool byte_count_fits_int(int w, int h, int bpp)
{
    const std::int64_t pixels = std::int64_t{w} * h;
    return pixels <= INT_MAX && pixels * bpp <= INT_MAX;
}

// f(std::integral_constant<std::size_t, bpp>{}) for a bytes per pixel of 1, 3
// or 4 (the only ones an image has).
template <class F>
decltype(auto) with_pixel_size(int bpp, F f)
{
    if (bpp == 1) return f(std::integral_constant<std::size_t, 1>{});
    if (bpp == 4) return f(std::integral_constant<std::size_t, 4>{});
    return f(std::integral_constant<std::size_t, 3>{});
}

} // namespace image_detail
