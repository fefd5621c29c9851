#pragma once
// What the distance fields and boundary lists share: the base bound to a grid,
// 16-bit values kept slice by slice, and chamfer step costs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "voxel/VoxelRef.h"

// A value nobody has set yet; it also stands for "infinitely far".
constexpr std::uint16_t dt_unset = 0xFFFF;
// The largest distance a value can hold: farther ones are stored as this.
constexpr std::int64_t dt_largest = 0xFFFE;

// A distance formed in wide arithmetic, as it is stored.
constexpr std::uint16_t stored_distance(std::int64_t exact)
{
    return static_cast<std::uint16_t>(exact < 0 ? 0 : (exact > dt_largest ? dt_largest : exact));
}

class VoxelDataStructure : public VoxelRef {
public:
    explicit VoxelDataStructure(Voxels* grid_);
    std::string get_class_name() const override;

protected:
    // Crop, expand and downsample resize the grid without an announcement, so
    // the cache can be stale: true when it still matches, else an error line.
    bool grid_as_cached() const;
    // True for -1 and the voxels of the grid, else an error line.
    bool index_or_none(std::int64_t index) const;
};

// One unsigned 16-bit value per voxel, slice by slice: the slice table points
// at each slice's values. A slice of block_bytes or more is an allocation of
// its own, so no allocation exceeds one slice; smaller slices share blocks of
// at most block_bytes, so a long, thin grid costs a table entry and its values
// per slice rather than an allocation per slice.
class VoxelDTData {
public:
    static constexpr std::size_t block_bytes = std::size_t{1} << 21;

    VoxelDTData() = default;
    VoxelDTData(int nr_slices_, int a, int b);
    // Replaces the storage: nr_slices slices of a x b values, all 0. A size
    // that cannot be had ends the program as every failed allocation does.
    void init(int nr_slices_, int a, int b);

    // Value i; 0xFFFF (unset) outside the storage.
    std::uint16_t get(std::int64_t i) const;
    // The place of value i, or null outside the storage.
    std::uint16_t* get_ptr(std::int64_t i);
    // Slice s of 0 .. nr_slices - 1; null while the slices hold no values.
    std::uint16_t* slice(int s) { return dt.empty() ? nullptr : table()[s]; }
    const std::uint16_t* slice(int s) const { return dt.empty() ? nullptr : table()[s]; }
    std::int64_t count() const { return std::int64_t{nr_slices} * slice_size; }
    void fill(std::uint16_t value);

    int nr_slices = 0;
    int slice_size = 0;
    // The slice table, nr_slices pointers into blocks; empty while there are
    // no values.
    platform::HeapArray dt;
    // The values: whole slices, in order.
    std::vector<platform::HeapArray> blocks;

private:
    std::uint16_t* const* table() const { return reinterpret_cast<std::uint16_t* const*>(dt.data()); }
};

// Step costs to a face, edge and corner neighbour, and for each of the 27
// positions of a 3 x 3 x 3 block (p = 9a + 3b + c) a pointer to its cost.
class ChamferWeights {
public:
    ChamferWeights();
    // A copy points into itself, not into the source.
    ChamferWeights(const ChamferWeights& o);
    ChamferWeights& operator=(const ChamferWeights& o);
    ~ChamferWeights() = default;

    // zero = 0 and every pointer aimed at this object's weights.
    void set_pointers();
    // The cost of a position 0 to 26; 0 for any other.
    int get_weight(int position) const;

    std::array<int, 3> w{3, 4, 5};
    std::array<int*, 27> per_direction{};
    int zero = 0;
};
