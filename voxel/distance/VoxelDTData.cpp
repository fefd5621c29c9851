/*
 * Supplies the shared parts of the distance code: a grid-bound base that checks its cached extents
 * and voxel indices, printing an error line on a mismatch; 16-bit per-voxel storage whose slice
 * table points into blocks of whole slices, with init rebuilding table and blocks together; and
 * chamfer weights that map each of the 27 positions of a 3 x 3 x 3 block to a step cost.
 * ChamferWeights points into its own array, so construction and every copy re-aim those pointers.
 */
#include "voxel/distance/VoxelDTData.h"

#include <algorithm>
#include <climits>

#include "platform/console.h"
#include "voxel/Voxels.h"

VoxelDataStructure::VoxelDataStructure(Voxels* grid_) : VoxelRef(grid_) {}

std::string VoxelDataStructure::get_class_name() const
{
    return "VoxelDataStructure";
}

bool VoxelDataStructure::grid_as_cached() const
{
    // With no grid, the cache matches only when it records an empty grid (size 0); otherwise all
    // five cached extents must equal the grid's.
    const bool same = grid ? (grid->width == width && grid->height == height && grid->depth == depth &&
                              grid->size == size && grid->wxh == wxh)
                           : size == 0;
    if (!same) say("  error: grid changed without notice");
    return same;
}

bool VoxelDataStructure::index_or_none(std::int64_t index) const
{
    const bool ok = index == -1 || (index >= 0 && index < size);
    if (!ok) say("  error: voxel index outside the grid");
    return ok;
}

VoxelDTData::VoxelDTData(int nr_slices_, int a, int b)
{
    init(nr_slices_, a, b);
}

void VoxelDTData::init(int nr_slices_, int a, int b)
{
    dt.reset();
    blocks.clear();
    nr_slices = std::max(nr_slices_, 0);
    // Formed in 64 bits so that 50000 x 50000 = 2.5e9 is caught above INT_MAX rather than
    // wrapping; negative extents count as 0.
    const std::int64_t per_slice = std::int64_t{std::max(a, 0)} * std::max(b, 0);
    if (per_slice > INT_MAX) platform::heap_alloc_failed();
    slice_size = static_cast<int>(per_slice);
    if (nr_slices == 0 || slice_size == 0) return;

    const std::size_t slice_bytes = static_cast<std::size_t>(slice_size) * sizeof(std::uint16_t);
    // A 100 x 100 slice is 20000 bytes, so 2^21 / 20000 = 104 slices share a block; a slice of
    // 2^21 bytes or more gives 0, which is raised to 1.
    const std::size_t per_block = std::max<std::size_t>(block_bytes / slice_bytes, 1);
    const auto slices = static_cast<std::size_t>(nr_slices);
    dt = platform::HeapArray(slices * sizeof(std::uint16_t*));
    auto** entries = reinterpret_cast<std::uint16_t**>(dt.data());
    // Ceiling division: 250 slices at 104 per block take 3 blocks, the last holding 42.
    blocks.reserve((slices + per_block - 1) / per_block);
    for (std::size_t s = 0; s < slices; s += per_block) {
        const std::size_t n = std::min(per_block, slices - s);
        auto* values = reinterpret_cast<std::uint16_t*>(blocks.emplace_back(n * slice_bytes).data());
        for (std::size_t k = 0; k < n; ++k) entries[s + k] = values + k * static_cast<std::size_t>(slice_size);
    }
}

std::uint16_t VoxelDTData::get(std::int64_t i) const
{
    if (i < 0 || i >= count()) return dt_unset;
    // The early return also covers count() == 0, where slice_size may be 0 and the division could
    // not be done.
    return table()[i / slice_size][i % slice_size];
}

std::uint16_t* VoxelDTData::get_ptr(std::int64_t i)
{
    if (i < 0 || i >= count()) return nullptr;
    return table()[i / slice_size] + i % slice_size;
}

void VoxelDTData::fill(std::uint16_t value)
{
    for (platform::HeapArray& b : blocks)
        std::fill_n(reinterpret_cast<std::uint16_t*>(b.data()), b.size() / sizeof(std::uint16_t), value);
}

ChamferWeights::ChamferWeights()
{
    set_pointers();
}

ChamferWeights::ChamferWeights(const ChamferWeights& o) : w(o.w)
{
    set_pointers();
}

ChamferWeights& ChamferWeights::operator=(const ChamferWeights& o)
{
    w = o.w;
    set_pointers();
    return *this;
}

void ChamferWeights::set_pointers()
{
    zero = 0;
    for (int p = 0; p < 27; ++p) {
        // Counts how many of a, b, c differ from 1: the centre (13) gets zero, one gives w[0], two
        // give w[1], three give w[2]; p = 0 is a corner and takes w[2].
        const int off_centre = (p / 9 != 1) + (p / 3 % 3 != 1) + (p % 3 != 1);
        per_direction[static_cast<std::size_t>(p)] = off_centre == 0 ? &zero : &w[static_cast<std::size_t>(off_centre - 1)];
    }
}

int ChamferWeights::get_weight(int position) const
{
    if (position < 0 || position >= 27) return 0;
    return *per_direction[static_cast<std::size_t>(position)];
}
