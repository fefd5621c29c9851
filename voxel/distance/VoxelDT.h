#pragma once
// Distance values over a grid: squared Euclidean and one-step chamfer
// transforms, the deepest voxel, the median, a printout slice by slice.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "geometry/Vector.h"
#include "voxel/distance/VoxelDTData.h"

class VoxelDT : public VoxelDataStructure {
public:
    // Binds to grid with default weights; every value unset.
    explicit VoxelDT(Voxels* grid_);

    // Fresh storage for the cached dimensions, every value unset.
    void allocate();
    // Every value unset.
    void reset();
    // After an announcement every value is unset, except that a grid grown by
    // one voxel on every side keeps the old values shifted one voxel inward.
    void update() override;
    std::string get_class_name() const override;

    // Set voxels get their squared distance to the nearest clear voxel (the
    // positions beyond the first and last slice count as clear, those beyond
    // row and column ends do not), clear voxels 0; farther than 65534 is 65534.
    void compute_squared_edt();
    // Every set voxel with a clear neighbour holding a value gets the smallest
    // neighbour value plus the step cost; one without gets unset.
    void init_boundary_dt();
    // The deepest set voxel (nearest to closest_to unless it is (-1, -1, -1)),
    // or with a margin the nearest one within margin_perc of the deepest; -1
    // when no set voxel holds a value.
    std::int64_t find_max_dt_seed(const Vector& closest_to, double margin_perc);
    // Smallest value v with at least half the set voxels at v or less (values
    // above 255 count as 255); -1 for fewer than two set voxels.
    int find_median();

    VoxelDTData data;
    ChamferWeights weights;

private:
    friend std::ostream& operator<<(std::ostream& os, const VoxelDT& dt);
    // The grid as cached and storage that fits it, else an error line.
    bool ready() const;
    // The storage holds one value per voxel of the cached extents.
    bool fits() const { return data.nr_slices == depth && data.slice_size == wxh; }
    // Index / extent along each axis of the bound grid, in single precision.
    Vector unit_point(std::int64_t index) const;
};

// The values slice by slice, rows from the top; no rows when the grid was
// reshaped without notice (an error line instead).
std::ostream& operator<<(std::ostream& os, const VoxelDT& dt);

// Where squared_distances finds its seeds.
enum class DistanceSeeds {
    clear_voxels, // the clear voxels, and the positions beyond the first and last slice
    zero_values,  // the values 0; every other value is measured
};

// The exact squared Euclidean distance transform over field (depth slices of
// width x height values), in place, one line at a time along each axis through
// lower envelopes of parabolas. Every value becomes min(exact, 65534), or
// unset when there is no seed at all. voxels is read for clear_voxels only.
void squared_distances(VoxelDTData& field, int width, int height, int depth, DistanceSeeds seeds,
                       const std::uint8_t* voxels);
