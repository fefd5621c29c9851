#pragma once
// Helpers for the tests of grids: building a grid from a rule, counting its
// announcements. Header only, so only the tests that link the grid use it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "voxel/VoxelRef.h"
#include "voxel/Voxels.h"

namespace testing_support {

// Counts the announcements its grid makes.
struct CountingRef : VoxelRef {
    explicit CountingRef(Voxels* g) : VoxelRef(g) {}
    void update() override { ++updates; }
    int updates = 0;
};

// Sizes g quietly to w x h x d and sets voxel i (storage order) to value(i).
inline void fill_grid(Voxels& g, int w, int h, int d, const std::function<std::uint8_t(std::size_t)>& value)
{
    {
        CoutCapture quiet;
        g.init(w, h, d, 0);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.size); ++i) g.voxels[i] = value(i);
}

// The voxel values in storage order.
inline std::vector<std::uint8_t> voxels_of(const Voxels& g)
{
    const auto* v = g.voxels.data();
    return {v, v + g.size};
}

// Calls check(g, n) on a row of n voxels of value 4 followed by n clear ones,
// for each n of run_limit_stretches.
template <class Check>
void for_each_stretch_row(Check check)
{
    for (const int stretch : run_limit_stretches) {
        SCOPED_TRACE(stretch);
        const auto n = static_cast<std::size_t>(stretch);
        Voxels g;
        fill_grid(g, 2 * stretch, 1, 1, [n](std::size_t i) { return static_cast<std::uint8_t>(i < n ? 4 : 0); });
        check(g, n);
    }
}

} // namespace testing_support
