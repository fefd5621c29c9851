#pragma once
// Two lists of voxel indices over a grid, the current front and the next
// one, worked on with the distance values of an optional VoxelDT.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "voxel/distance/VoxelDTData.h"

class VoxelDT;

class VoxelBoundary : public VoxelDataStructure {
public:
    // dt may be null; it is not owned and must outlive this object.
    VoxelBoundary(Voxels* grid_, VoxelDT* dt_);

    // Both lists empty, list 0 current, weights attached.
    void allocate_lists();
    // Empties both lists after an announcement of the grid.
    void update() override;
    std::string get_class_name() const override;

    // The boundary and one propagation step belong to a subclass: these
    // only report that they were called.
    virtual void find_boundary(std::int64_t seed);
    virtual std::int64_t step_boundary(char value, std::int64_t end_voxel);

    // Lists grow as needed.
    void add_to_current(std::int64_t index) { append(current, index); }
    void add_to_next(std::int64_t index) { append(1 - current, index); }
    // Empties the current list and makes the other one current.
    void swap_lists();
    // find_boundary(seed), then steps until the front is empty, or with an
    // end voxel one step and its value.
    void propagate(std::int64_t seed, std::int64_t end_voxel);
    // Squared distances from every set voxel to the layer of clear voxels
    // next to the boundary; the layer becomes the current list.
    void compute_bf_dt();

    VoxelDT* dt = nullptr;
    // dt's weights, or defaults of this object's own.
    ChamferWeights* weights = nullptr;
    // lists[current] holds the front in its first counts[current] entries.
    std::array<std::vector<std::int64_t>, 2> lists;
    std::array<std::int64_t, 2> counts{};
    int current = 0;

protected:
    // The entries in use of list k.
    std::span<const std::int64_t> entries(int k) const;
    // dt when its values cover this grid, else an error line and null.
    VoxelDT* values() const;

    // One bit per voxel: appended to the next list during this step.
    std::vector<std::uint64_t> queued;

private:
    void append(int k, std::int64_t index);
    void measure_from_layer(VoxelDTData& data, const std::uint8_t* g);
    std::unique_ptr<ChamferWeights> own_weights;
};

// The boundary is the set voxels with a clear face neighbour (or one seed);
// a step relaxes chamfer distances from the front into its 26 neighbours.
class VolumeBoundary : public VoxelBoundary {
public:
    VolumeBoundary(Voxels* grid_, VoxelDT* dt_) : VoxelBoundary(grid_, dt_) {}

    // Seed -1: every set voxel with a clear face neighbour, ascending (with
    // values: w[0] each, every other value unset); else the seed alone (0).
    void find_boundary(std::int64_t seed) override;
    // What find_boundary(-1) prints and how many voxels it would list, with
    // no list to hold them (nor distance values touched): for a caller that
    // walks the surface slice by slice. -1 when the grid changed without
    // notice.
    std::int64_t count_boundary();
    // Lowers each set neighbour of the front to front value + step cost (or
    // + 0 when value is not 127 and the neighbour's type differs); the
    // lowered ones, once each, form the next front, which becomes current.
    // Returns its size, or 0 when end_voxel is a neighbour of the front.
    std::int64_t step_boundary(char value, std::int64_t end_voxel) override;
    // Reorders the current list by 26-connected groups, depth first; leaves
    // it as it is when the grid was reshaped without notice.
    void sort_boundary();
};
