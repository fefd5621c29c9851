#pragma once
// The voxel grid: width x height x depth byte voxels in one zero-filled array,
// index k + j*width + i*wxh (k fastest, i slowest), with precomputed index
// offsets of a voxel's neighbours so scans never convert coordinates.
//
// Threads: each thread may work on grids of its own, with their bound
// objects, while others work on theirs (announcements are guarded, see
// voxel/VoxelRef.h). One grid is not for two threads at once. The static
// index helpers read current_grid, the grid made last by any thread: they
// serve a program that makes its grids on one thread, not one whose threads
// each make theirs.
#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>

#include "geometry/Vector.h"
#include "platform/heap.h"

// Coordinates of one voxel as index_to_coords fills them:
// x = slowest-axis, y = fastest-axis, z = middle-axis index.
struct VoxelCoords {
    int x = 0;
    int y = 0;
    int z = 0;

    VoxelCoords() = default;
    VoxelCoords(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
};

// Tables of the local topology tests over the 27 positions p = 9a + 3b + c of a
// voxel's 3 x 3 x 3 block (13 the voxel itself), generated from their rules on
// the digits: ascending positions, rows filled up with -1.
namespace cube_tables {

constexpr int digit(int p, int d)
{
    return d == 0 ? p / 9 : d == 1 ? p / 3 % 3 : p % 3;
}
constexpr int distance(int p, int q, int d)
{
    return digit(p, d) > digit(q, d) ? digit(p, d) - digit(q, d) : digit(q, d) - digit(p, d);
}
constexpr bool is_corner(int p)
{
    return digit(p, 0) != 1 && digit(p, 1) != 1 && digit(p, 2) != 1;
}
// One step along exactly one digit.
constexpr bool face_adjacent(int p, int q)
{
    return distance(p, q, 0) + distance(p, q, 1) + distance(p, q, 2) == 1;
}
constexpr bool face_adjacent_off_corners(int p, int q)
{
    return face_adjacent(p, q) && !is_corner(p) && !is_corner(q);
}
// At most one step along every digit.
constexpr bool block_adjacent(int p, int q)
{
    return distance(p, q, 0) <= 1 && distance(p, q, 1) <= 1 && distance(p, q, 2) <= 1;
}

template <int N>
constexpr std::array<std::array<int, N>, 27> rows(bool (*related)(int, int))
{
    std::array<std::array<int, N>, 27> table{};
    for (int p = 0; p < 27; ++p) {
        table[p].fill(-1);
        int n = 0;
        for (int q = 0; q < 27; ++q)
            if (p != 13 && q != 13 && q != p && related(p, q)) table[p].at(n++) = q;
    }
    return table;
}

constexpr std::array<int, 6> faces()
{
    std::array<int, 6> list{};
    int n = 0;
    for (int p = 0; p < 27; ++p)
        if (face_adjacent(p, 13)) list.at(n++) = p;
    return list;
}

} // namespace cube_tables

class Voxels {
public:
    // An empty 0 x 0 x 0 grid without storage; it becomes the current grid.
    Voxels();
    // An empty grid, then init(width, height, depth, flag).
    Voxels(int width, int height, int depth, int flag);
    ~Voxels();

    // A grid owns large arrays and is referred to by pointer: never copied.
    Voxels(const Voxels&) = delete;
    Voxels& operator=(const Voxels&) = delete;

    // Sizes the grid with zeroed storage, rebuilds the offset tables and
    // announces the change. Refuses (one error line, grid 0 x 0 x 0, false)
    // extents that are negative or whose offsets do not fit an int, and grids
    // above platform::max_grid_bytes() when that bound is set. The flag is only
    // printed.
    bool init(int width, int height, int depth, int flag);

    // Announces changed contents to every object bound to this grid.
    void notify_refs();

    // Queries; none prints anything.
    void get_dimensions(int& width_out, int& height_out, int& depth_out) const;
    std::int64_t get_index(int i, int j, int k) const
    {
        return std::int64_t{i} * wxh + std::int64_t{j} * width + k;
    }
    // Neighbour values at index + table offset; an index outside [0, size)
    // reads 0, one across a row or slice end reads what is stored there.
    void get_neighbourhood(std::int64_t index, unsigned char out[27]) const;
    void get_face_neighbours(std::int64_t index, unsigned char out[6]) const;
    void get_edge_neighbours(std::int64_t index, unsigned char out[12]) const;
    void get_corner_neighbours(std::int64_t index, unsigned char out[8]) const;
    // Value at index, 0 outside [0, size).
    unsigned char value_at(std::int64_t index) const
    {
        return (index >= 0 && index < size) ? voxels[static_cast<std::size_t>(index)] : 0;
    }
    static int has_zero(const unsigned char* values, int n);
    static int cube_positions_adjacent(int p, int q);

    // Local topology of one voxel's 3 x 3 x 3 block. A neighbour outside
    // [0, size) reads clear, and so does one at a table offset of 0 (grids one
    // voxel wide or one row high): no position but 13 reads the voxel itself.
    // One across a row or slice end reads what is stored there.

    // Set voxels among the 8 of ring_offsets[plane]; 0 for a plane outside 0-2.
    int count_ring(int plane, std::int64_t index) const;
    // Set voxels among the 26 neighbours.
    int count_neighbours(std::int64_t index) const;
    int is_end_point(std::int64_t index) const;
    int is_isolated(std::int64_t index) const;
    // Set face neighbours among the octant's three; 0 for an octant outside 0-7.
    int count_octant(int octant, std::int64_t index) const;
    // Background components around the voxel in the 18-neighbourhood, capped
    // at 2; 0 when all six face neighbours are set.
    int background_components(std::int64_t index) const;
    // 1 when the 26 neighbours hold one set component and the clear face
    // neighbours one clear component (all faces set counts as simple).
    int is_simple(std::int64_t index) const;
    int is_simple_non_end(std::int64_t index) const;
    // Whole-grid passes; each prints its counts and writes its marks into types
    // only while that holds at least size bytes. Feature marks: 2 end point,
    // 3 junction, 4 other set voxel. Simple marks: 0 clear, 1 set, 10 simple.
    void find_feature_points();
    void mark_all_simple();
    // Index of the first set voxel, -1 (and an error line) when none.
    std::int64_t find_seed() const;
    // 64 rings of 64 samples on a sphere of that radius around (width / 2) on
    // every axis: 1 where a sample hits a set voxel. A radius above width / 2
    // prints an error and leaves out alone.
    void sample_sphere(int radius, unsigned char out[4096]) const;

    static constexpr std::array<int, 6> face_positions = cube_tables::faces();
    static constexpr auto adjacent6 = cube_tables::rows<4>(cube_tables::face_adjacent);
    static constexpr auto adjacent6_n18 = cube_tables::rows<4>(cube_tables::face_adjacent_off_corners);
    static constexpr auto adjacent26 = cube_tables::rows<16>(cube_tables::block_adjacent);
    // Indices into face_offsets of each octant's three face neighbours.
    static constexpr std::array<std::array<int, 3>, 8> octant_faces{
        {{0, 2, 4}, {0, 2, 5}, {1, 2, 5}, {1, 2, 4}, {0, 3, 4}, {0, 3, 5}, {1, 3, 5}, {1, 3, 4}}};

    // Contents.
    void fill(unsigned char value);
    void clear();
    void clear_bit7();
    void set_types(unsigned char value);
    void types_from_voxels();

    // Offset tables from the current width and wxh.
    void build_neighbour_offsets();
    void build_cube_offsets();
    void build_ring_offsets();
    void build_all_offsets();

    // Index arithmetic on the current grid's extents (all zero while there is
    // no current grid or its width or wxh is 0). Not for threads that make
    // grids of their own: the current grid may be another thread's.
    static void index_to_coords(std::int64_t index, VoxelCoords* out);
    static int squared_distance(std::int64_t a, std::int64_t b);
    static void index_to_unit_point(Vector& out, std::int64_t index);

    // Merging other into this grid, voxel by voxel (other has at least as many
    // voxels). A voxel set in both becomes overlap; one set in one keeps its
    // value (merge) or that value through its model's map (merge_with_maps).
    void merge(const Voxels& other, unsigned char overlap);
    // Returns false when a value is missing from its map: the merge stopped at
    // that voxel, which and every later one keep this grid's values.
    bool merge_with_maps(const Voxels& other, unsigned char overlap, const std::map<int, int>& map1,
                         const std::map<int, int>& map2);
    // Clears every set voxel off the outer layer whose six face neighbours are
    // all set, all decisions taken on the grid as it was before the call.
    void remove_internal_voxels();

    // Whether width x height x depth is a grid this class can hold: no negative
    // extent, every table offset (up to wxh + width + 1) fits an int, and the
    // platform's bound on one array. Prints the refusal line when it is not.
    static bool extents_fit(std::int64_t width, std::int64_t height, std::int64_t depth);
    // A types array covering every voxel: operations on types skip it otherwise.
    bool has_types() const { return types && types.size() >= static_cast<std::size_t>(size); }

    // Votes from a width x height bit map (bit 0 of each byte) along one axis,
    // one per voxel byte (mod 256); votes that land outside the grid are dropped.
    void vote(const unsigned char* map, int axis, int direction, int slice);
    // Every voxel with three or more votes becomes 1, the others 0.
    void process_votes();
    // Sums of voxel bytes over half-open rectangles of a plane, clipped to the grid.
    std::uint32_t sum_in_x_plane(int i, int j_end, int j_start, int k_start, int k_end) const;
    std::uint32_t sum_in_y_plane(int j, int i_end, int i_start, int k_start, int k_end) const;
    std::uint32_t sum_in_z_plane(int k, int j_end, int j_start, int i_end, int i_start) const;
    // Fills bbox_min, bbox_max and bbox_extent (all 0 without a set voxel) and
    // returns the number of set voxels.
    std::int64_t compute_bounding_box();
    void get_bounding_box(int min[3], int max[3]) const;
    void print_filled_area();
    void print_count() const;
    void print_slices() const;

    // Copy buffers. A copy shorter than the grid counts as absent.
    void make_copy();
    void swap_copy();
    void and_with_copy();
    // Every clear 26-neighbour of an inner voxel of value 1 (and every 3) becomes 1.
    void dilate();
    // Wraps the grid in a clear layer (reverse: drops its outer layer) and
    // announces the change; false, with nothing changed, when the new extents
    // would not make a grid.
    bool add_border(bool reverse);
    void invert();
    void add_noise(double amount);
    // Halves every extent; a new voxel is 1 when at least threshold of its
    // 2 x 2 x 2 block are set. The old values go to the copy buffer.
    void downsample(int threshold);
    // Shrinks the grid to the bounding box of its set voxels.
    void crop();
    // Grows the grid to a cube of its largest extent, the old grid at the
    // origin; returns the number of set voxels, -1 when the cube is refused.
    std::int64_t expand();
    // Exchange two axes in place; refused (false) unless their extents agree.
    bool swap_yz();
    bool swap_xy();

    // 1 during an announcement; raised, lowered and read under refs_mutex().
    int changed = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int wxh = 0;
    std::int64_t size = 0;
    std::array<int, 3> bbox_min{};
    std::array<int, 3> bbox_max{};
    std::array<int, 3> bbox_extent{};
    Vector translate{0, 0, 0};
    double scale = 1.0;
    // Optional, parallel to voxels; empty while absent.
    platform::HeapArray types;
    platform::HeapArray voxels;
    platform::HeapArray copy;
    platform::HeapArray types_copy;
    std::array<int, 6> face_offsets{};
    std::array<int, 12> edge_offsets{};
    std::array<int, 8> corner_offsets{};
    std::array<int, 27> cube_offsets{};
    std::array<std::array<int, 8>, 3> ring_offsets{};

    // The most recently constructed grid, on whichever thread (null once it
    // is destroyed).
    inline static std::atomic<Voxels*> current_grid{nullptr};
};

// Writes the grid slice by slice, rows from the top, a set voxel as its value
// without the mark bit and a clear one as "."; then the types the same way.
std::ostream& operator<<(std::ostream& os, const Voxels& grid);
