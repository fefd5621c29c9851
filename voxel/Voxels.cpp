/*
 * Sizes and fills a grid of byte voxels, keeps tables of index offsets to each voxel's neighbours,
 * and offers static index helpers that work on whichever grid is current. init checks the extents
 * with extents_fit, replaces the voxel storage, resizes a present types array to match, rebuilds
 * every offset table and then announces the change to bound objects through notify_refs.
 * Construction makes a grid current, and destruction clears that pointer only while it still names
 * the destroyed grid. Neighbour reads go through value_at, so an index plus offset outside [0,
 * size) reads 0.
 */
#include "voxel/Voxels.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>

#include "platform/console.h"
#include "voxel/VoxelRef.h"

Voxels::Voxels()
{
    current_grid.store(this);
}

Voxels::Voxels(int width_, int height_, int depth_, int flag) : Voxels()
{
    init(width_, height_, depth_, flag);
}

Voxels::~Voxels()
{
    // The static index helpers must not read a destroyed grid; a grid made
    // since (on another thread, say) stays current.
    Voxels* self = this;
    current_grid.compare_exchange_strong(self, nullptr);
}

bool Voxels::extents_fit(std::int64_t width_, std::int64_t height_, std::int64_t depth_)
{
    // Extents are ints, and so are the stride and every table offset (up to
    // wxh + width + 1). Reshapes pass extents grown past an int here too.
    auto is_int = [](std::int64_t e) { return e >= 0 && e <= INT_MAX; };
    // With every extent within int, the 64-bit products cannot overflow. For example, width =
    // height = 46341 gives wxh = 2147488281, which is above INT_MAX, so the grid is refused.
    if (!is_int(width_) || !is_int(height_) || !is_int(depth_) || width_ * height_ + width_ + 1 > INT_MAX) {
        say("  Error: invalid grid dimensions [", width_, " x ", height_, " x ", depth_, "]");
        return false;
    }
    const std::uint64_t bound = platform::max_grid_bytes();
    // One byte per voxel, so the voxel count is compared against the byte bound; a bound of 0
    // means no limit. After the check above, depth * wxh is below about 4.6e18 and fits in int64.
    if (const std::int64_t voxels_ = depth_ * width_ * height_; bound != 0 && static_cast<std::uint64_t>(voxels_) > bound) {
        say("  Error: grid of ", voxels_, " voxels exceeds the bound of ", bound, " bytes");
        return false;
    }
    return true;
}

bool Voxels::init(int width_, int height_, int depth_, int flag)
{
    say("Voxels::init(", width_, ", ", height_, ", ", depth_, ", ", flag, ")");

    const bool ok = extents_fit(width_, height_, depth_);
    // The old storage is released first, so a refused init leaves the grid without voxel storage.
    voxels.reset();
    if (ok) {
        width = width_;
        height = height_;
        depth = depth_;
        wxh = width * height;
        // depth * wxh can exceed an int, so size is formed in 64 bits.
        size = std::int64_t{depth} * wxh;
        voxels = platform::HeapArray(static_cast<std::size_t>(size));
    } else {
        width = height = depth = wxh = 0;
        size = 0;
    }
    // A present type array stays parallel to the voxels.
    if (types && types.size() != static_cast<std::size_t>(size)) {
        types.reset();
        if (size > 0) types = platform::HeapArray(static_cast<std::size_t>(size));
    }
    // The tables are rebuilt before the announcement so that bound objects see offsets that match
    // the new extents.
    build_all_offsets();
    notify_refs();
    return ok;
}

void Voxels::notify_refs()
{
    // Passes on other threads read this flag too: it is raised and lowered
    // under the lock their passes hold.
    const std::lock_guard hold(refs_mutex());
    changed = 1;
    VoxelRef::update_all();
    changed = 0;
}

void Voxels::get_dimensions(int& width_out, int& height_out, int& depth_out) const
{
    width_out = width;
    height_out = height;
    depth_out = depth;
}

namespace {

template <std::size_t N>
void read_neighbours(const Voxels& g, std::int64_t index, const std::array<int, N>& offsets, unsigned char* out)
{
    // Out-of-range targets read 0 through value_at; a target that wraps across a row or slice end
    // still reads a real voxel.
    for (std::size_t p = 0; p < N; ++p) out[p] = g.value_at(index + offsets[p]);
}

} // namespace

void Voxels::get_neighbourhood(std::int64_t index, unsigned char out[27]) const
{
    read_neighbours(*this, index, cube_offsets, out);
}

void Voxels::get_face_neighbours(std::int64_t index, unsigned char out[6]) const
{
    read_neighbours(*this, index, face_offsets, out);
}

void Voxels::get_edge_neighbours(std::int64_t index, unsigned char out[12]) const
{
    read_neighbours(*this, index, edge_offsets, out);
}

void Voxels::get_corner_neighbours(std::int64_t index, unsigned char out[8]) const
{
    read_neighbours(*this, index, corner_offsets, out);
}

int Voxels::has_zero(const unsigned char* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (values[i] == 0) return 1;
    return 0;
}

int Voxels::cube_positions_adjacent(int p, int q)
{
    auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    // For example, p = 0 (digits 0,0,0) and q = 13 (1,1,1) give 1, while p = 0 and q = 2 differ by
    // 2 in the last digit and give 0.
    return (near(p / 9, q / 9) && near(p % 9 / 3, q % 9 / 3) && near(p % 3, q % 3)) ? 1 : 0;
}

void Voxels::fill(unsigned char value)
{
    if (size > 0) std::memset(voxels.data(), value, static_cast<std::size_t>(size));
    // Types are zeroed whatever value the voxels receive.
    if (types) std::memset(types.data(), 0, types.size());
}

void Voxels::clear()
{
    fill(0);
}

void Voxels::clear_bit7()
{
    unsigned char* t = types.data();
    for (std::size_t i = 0, n = types.size(); i < n; ++i) t[i] &= 0x7F;
}

void Voxels::set_types(unsigned char value)
{
    if (!types) return;
    const unsigned char* v = voxels.data();
    unsigned char* t = types.data();
    // The min keeps the loop inside a types array that is shorter than the voxels.
    const std::size_t n = std::min(types.size(), static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < n; ++i) t[i] = v[i] ? value : 0;
}

void Voxels::types_from_voxels()
{
    set_types(1);
}

void Voxels::build_neighbour_offsets()
{
    const int s = wxh, w = width;
    face_offsets = {-s, s, -w, w, -1, 1};
    edge_offsets = {-s - w, -s + w, s - w, s + w, -s - 1, -s + 1, s - 1, s + 1, -w - 1, -w + 1, w - 1, w + 1};
    // Bits of the position, highest first, pick - or + along slowest, middle, fastest.
    for (int p = 0; p < 8; ++p)
        corner_offsets[p] = ((p & 4) ? s : -s) + ((p & 2) ? w : -w) + ((p & 1) ? 1 : -1);
}

void Voxels::build_cube_offsets()
{
    // p = 9a + 3b + c: a along the middle axis, b along the slowest, c along the fastest.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c) cube_offsets[9 * a + 3 * b + c] = (b - 1) * wxh + (a - 1) * width + (c - 1);
}

void Voxels::build_ring_offsets()
{
    const int s = wxh, w = width;
    // Each plane lists its 8 neighbours in cyclic order, so consecutive entries are adjacent;
    // plane 0 lies within one slice, and planes 1 and 2 cross slices.
    ring_offsets[0] = {-w - 1, -1, w - 1, w, w + 1, 1, -w + 1, -w};
    ring_offsets[1] = {-s - w, -s, -s + w, w, s + w, s, s - w, -w};
    ring_offsets[2] = {-s - 1, -s, -s + 1, 1, s + 1, s, s - 1, -1};
}

void Voxels::build_all_offsets()
{
    build_neighbour_offsets();
    build_cube_offsets();
    build_ring_offsets();
}

void Voxels::index_to_coords(std::int64_t index, VoxelCoords* out)
{
    const Voxels* g = current_grid.load();
    if (!g || g->wxh == 0 || g->width == 0) {
        *out = VoxelCoords(0, 0, 0);
        return;
    }
    // For example, with width 4 and wxh 12, index 29 gives x = 2, r = 5, z = 1 and y = 1.
    const std::int64_t x = index / g->wxh;
    const std::int64_t r = index - x * g->wxh;
    const std::int64_t z = r / g->width;
    out->x = static_cast<int>(x);
    out->y = static_cast<int>(r - z * g->width);
    out->z = static_cast<int>(z);
}

int Voxels::squared_distance(std::int64_t a, std::int64_t b)
{
    VoxelCoords ca, cb;
    index_to_coords(a, &ca);
    index_to_coords(b, &cb);
    // A 32-bit result, formed without signed overflow.
    const std::int64_t dx = std::int64_t{ca.x} - cb.x, dy = std::int64_t{ca.y} - cb.y, dz = std::int64_t{ca.z} - cb.z;
    // The sum is wrapped modulo 2^32 rather than overflowing an int.
    return static_cast<int>(static_cast<std::uint32_t>(dx * dx + dy * dy + dz * dz));
}

void Voxels::index_to_unit_point(Vector& out, std::int64_t index)
{
    const Voxels* g = current_grid.load();
    VoxelCoords c;
    index_to_coords(index, &c);
    // A height of 0 is caught by wxh being 0, so none of the three divisors below can be 0.
    if (!g || g->wxh == 0 || g->width == 0 || g->depth == 0) {
        out = Vector(0, 0, 0);
        return;
    }
    out = Vector(static_cast<float>(c.x) / static_cast<float>(g->depth),
                 static_cast<float>(c.y) / static_cast<float>(g->width),
                 static_cast<float>(c.z) / static_cast<float>(g->height));
}
