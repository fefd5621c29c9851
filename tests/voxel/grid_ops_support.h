#pragma once
// Small helpers shared by the tests of the whole-grid operations.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/Voxels.h"

namespace testing_support {

using Lines = std::vector<std::string>;

// The console lines that f prints.
template <class F>
Lines said(F&& f)
{
    CoutCapture out;
    f();
    return out.lines();
}

// The voxel at (slowest, middle, fastest) coordinates.
inline unsigned char& at(Voxels& g, int i, int j, int k)
{
    return g.voxels[static_cast<std::size_t>(g.get_index(i, j, k))];
}

// Sizes g quietly to w x h x d, every voxel clear.
inline void clear_grid(Voxels& g, int w, int h, int d)
{
    fill_grid(g, w, h, d, [](std::size_t) { return 0; });
}

} // namespace testing_support
