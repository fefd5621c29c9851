#pragma once
// Base of every object bound to one grid. It caches the grid's dimensions and
// registers itself in refs; when the grid announces a change (init, add_border,
// notify_refs) each bound object refreshes its cache and runs its update.
//
// Threads: each thread may make, announce and drop its own grids and the
// objects bound to them while other threads do the same with theirs; refs and
// the announcements are guarded by refs_mutex(). A grid and the objects bound
// to it are not for two threads at once, and an update must not wait for
// another thread that makes, drops or announces bound objects: it runs with
// refs_mutex() held.
#include <cstdint>
#include <mutex>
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

// Every live VoxelRef, in order of construction (not owned). Read or change
// it only with refs_mutex() held while other threads have bound objects.
extern std::vector<VoxelRef*> refs;

// Held while refs changes and for a whole announcement (a grid's changed flag
// raised, the pass, the flag lowered). Recursive: an update may make, drop
// or announce bound objects on its own thread.
std::recursive_mutex& refs_mutex();
