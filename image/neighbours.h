#pragma once
// The neighbour directions of Image::get_nb_index: the column and row step of
// each (rows count upward). Directions 4 and 5 are both the right neighbour.
#include <array>

namespace image_detail {

constexpr std::array<int, 9> nb_dx = {+1, 0, -1, -1, +1, +1, -1, 0, +1};
constexpr std::array<int, 9> nb_dy = {-1, -1, -1, 0, 0, 0, +1, +1, +1};

// The eight distinct neighbours, in the order the scans try them.
constexpr std::array<int, 8> eight_directions = {0, 1, 2, 3, 5, 6, 7, 8};

} // namespace image_detail
