#pragma once
// The reshapes that change a grid's extents without announcing it, for the
// tests of the objects bound to a grid.
#include <array>
#include <functional>

#include "voxel/Voxels.h"

namespace testing_support {

struct Reshape {
    const char* name;
    std::function<void(Voxels&)> apply;
};

inline const std::array<Reshape, 4> unannounced_reshapes = {{
    {"crop", [](Voxels& g) { g.crop(); }},
    {"expand", [](Voxels& g) { g.expand(); }},
    {"downsample", [](Voxels& g) { g.downsample(1); }},
    {"downsample, swap_copy", [](Voxels& g) { g.downsample(1); g.swap_copy(); }},
}};

} // namespace testing_support
