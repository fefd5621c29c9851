#pragma once
// Base of every object bound to one grid. It caches the grid's dimensions and
// registers itself in refs; when the grid announces a change (init, add_border,
// notify_refs) each bound object refreshes its cache and runs its update.
#include <cstdint>
#include <string>
#include <vector>

class Voxels;

class VoxelRef {
public:
    // Registers the object at the end of refs and fills the cache from grid
    // (a null grid caches 0 x 0 x 0); does not call update.
    explicit VoxelRef(Voxels* grid_);
    // Leaves refs; prints an error line when the object is not found there.
    virtual ~VoxelRef();

    // A copy would be bound but not registered.
    VoxelRef(const VoxelRef&) = delete;
    VoxelRef& operator=(const VoxelRef&) = delete;

    // Refreshes the cache from the grid; returns the new dims_changed.
    int update_dimensions();
    // The refresh pass: every object in refs whose grid is announcing, in
    // order of construction, is refreshed and then updated.
    static void update_all();

    // Reaction to an announcement of the grid; nothing by default.
    virtual void update();
    virtual std::string get_class_name() const;

    Voxels* grid = nullptr;
    // The whole 64-bit voxel count: grids of 2^31 voxels and more are ordinary.
    std::int64_t size = 0;
    int wxh = 0;
    int width = 0;
    int depth = 0;
    int height = 0;
    int prev_width = 0;
    int prev_depth = 0;
    int prev_height = 0;
    int dims_changed = 0;
};

// Every live VoxelRef, in order of construction (not owned).
extern std::vector<VoxelRef*> refs;
