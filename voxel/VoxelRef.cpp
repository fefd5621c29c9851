#include "voxel/VoxelRef.h"

#include <algorithm>

#include "platform/console.h"
#include "voxel/Voxels.h"

std::vector<VoxelRef*> refs;

std::recursive_mutex& refs_mutex()
{
    // Made on first use, so an object bound during static initialisation
    // finds it ready.
    static std::recursive_mutex lock;
    return lock;
}

VoxelRef::VoxelRef(Voxels* grid_) : grid(grid_)
{
    {
        const std::lock_guard hold(refs_mutex());
        refs.push_back(this);
    }
    update_dimensions();
}

VoxelRef::~VoxelRef()
{
    bool found = false;
    {
        const std::lock_guard hold(refs_mutex());
        if (auto it = std::find(refs.begin(), refs.end(), this); it != refs.end()) {
            refs.erase(it);
            found = true;
        }
    }
    // Virtual dispatch inside the destructor names the base class.
    if (!found) say("VoxelRef destructor error for ", get_class_name(), ", not found in refs list");
}

int VoxelRef::update_dimensions()
{
    prev_width = width;
    prev_depth = depth;
    prev_height = height;
    if (grid) {
        size = grid->size;
        wxh = grid->wxh;
        grid->get_dimensions(width, height, depth);
    } else {
        size = 0;
        wxh = width = height = depth = 0;
    }
    dims_changed = (width != prev_width || height != prev_height || depth != prev_depth) ? 1 : 0;
    return dims_changed;
}

void VoxelRef::update_all()
{
    // Other threads' grids are read here too (their changed flags): they
    // raise and lower them only with the lock held.
    const std::lock_guard hold(refs_mutex());
    // Objects added during the pass are not visited; if updates remove
    // objects the pass stops where the list ends.
    const std::size_t n = refs.size();
    for (std::size_t pos = 0; pos < n && pos < refs.size(); ++pos) {
        VoxelRef* ref = refs[pos];
        if (ref->grid && ref->grid->changed) {
            ref->update_dimensions();
            ref->update();
        }
    }
}

void VoxelRef::update() {}

std::string VoxelRef::get_class_name() const
{
    return "VoxelRef";
}
