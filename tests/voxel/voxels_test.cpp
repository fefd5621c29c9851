/*
 * Tests how a Voxels grid is built and initialized, the neighbour offset tables derived from its
 * extents, neighbour reads at the array's ends, the static index helpers that act on the current
 * grid, and the operations on values and types. Initialization is checked against negative
 * extents, strides that would overflow an int, and a platform byte bound. Each refusal leaves an
 * empty grid, prints one error line and notifies bound refs once. Printed lines are captured and
 * compared exactly.
 */
#include "voxel/Voxels.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/VoxelRef.h"

using testing_support::CoutCapture;
using testing_support::CountingRef;

namespace {

// A 4 x 3 x 2 grid whose voxel i holds i + 1, so every read names its index.
void fill_with_index(Voxels& g)
{
    // Values wrap past 255, so the index stays readable only on grids of at most 255 voxels, like
    // the 24-voxel grids used here.
    for (std::int64_t i = 0; i < g.size; ++i) g.voxels[i] = static_cast<unsigned char>(i + 1);
}

} // namespace

TEST(Voxels, NewGridIsEmptyAndCurrent)
{
    Voxels g;
    int w = -1, h = -1, d = -1;
    g.get_dimensions(w, h, d);
    EXPECT_EQ((std::array{w, h, d}), (std::array{0, 0, 0}));
    EXPECT_EQ(g.size, 0);
    EXPECT_EQ(g.wxh, 0);
    EXPECT_EQ(g.changed, 0);
    EXPECT_TRUE(g.voxels.empty());
    EXPECT_TRUE(g.types.empty());
    EXPECT_TRUE(g.copy.empty());
    EXPECT_TRUE(g.types_copy.empty());
    EXPECT_EQ(g.translate, Vector(0, 0, 0));
    // Each new grid becomes the current grid, and a later one replaces it.
    EXPECT_EQ(Voxels::current_grid, &g);

    Voxels later;
    EXPECT_EQ(Voxels::current_grid, &later);
}

TEST(Voxels, InitSizesZeroesAndBuildsTables)
{
    Voxels g;
    CoutCapture out;
    EXPECT_TRUE(g.init(4, 3, 2, 0));
    EXPECT_EQ(out.lines(), std::vector<std::string>{"Voxels::init(4, 3, 2, 0)"});
    EXPECT_EQ(g.width, 4);
    EXPECT_EQ(g.height, 3);
    EXPECT_EQ(g.depth, 2);
    EXPECT_EQ(g.wxh, 12);
    EXPECT_EQ(g.size, 24);
    ASSERT_EQ(g.voxels.size(), 24u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(g.voxels[i], 0) << i;

    // For width 4 and slice stride 12, faces are ±12, ±4 and ±1. Edges are sums of two of these,
    // and corners are sums of all three.
    EXPECT_EQ(g.face_offsets, (std::array<int, 6>{-12, 12, -4, 4, -1, 1}));
    EXPECT_EQ(g.edge_offsets, (std::array<int, 12>{-16, -8, 8, 16, -13, -11, 11, 13, -5, -3, 3, 5}));
    EXPECT_EQ(g.corner_offsets, (std::array<int, 8>{-17, -15, -9, -7, 7, 9, 15, 17}));
    // A cube position p encodes the step as 9 * (dy + 1) + 3 * (dz + 1) + (dx + 1). Position 13 is
    // the voxel itself, and position 26 is 12 + 4 + 1 = 17.
    EXPECT_EQ(g.cube_offsets, (std::array<int, 27>{-17, -16, -15, -5, -4, -3, 7,  8,  9,  //
                                                   -13, -12, -11, -1, 0,  1,  11, 12, 13, //
                                                   -9,  -8,  -7,  3,  4,  5,  15, 16, 17}));
    // Each ring lists the eight neighbours in one plane, in order around the centre, so
    // neighbouring entries are adjacent voxels. The three rings use the row and column plane, the
    // slice and row plane, and the slice and column plane.
    EXPECT_EQ(g.ring_offsets[0], (std::array<int, 8>{-5, -1, 3, 4, 5, 1, -3, -4}));
    EXPECT_EQ(g.ring_offsets[1], (std::array<int, 8>{-16, -12, -8, 4, 16, 12, 8, -4}));
    EXPECT_EQ(g.ring_offsets[2], (std::array<int, 8>{-13, -12, -11, 1, 13, 12, 11, -1}));
}

TEST(Voxels, ReinitClearsValuesKeepsModelDataAndAnnouncesOnce)
{
    Voxels g(4, 3, 2, 0);
    fill_with_index(g);
    g.translate = Vector(1, 2, 3);
    g.scale = 0.5;
    CountingRef ref(&g);
    CoutCapture out;
    // Re-initializing zeroes every voxel whatever the fourth argument, keeps translate and scale,
    // and sends a single update.
    EXPECT_TRUE(g.init(2, 2, 2, 7));
    EXPECT_EQ(out.lines(), std::vector<std::string>{"Voxels::init(2, 2, 2, 7)"});
    EXPECT_EQ(ref.updates, 1);
    EXPECT_EQ(g.size, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.voxels[i], 0);
    EXPECT_EQ(g.translate, Vector(1, 2, 3));
    EXPECT_EQ(g.scale, 0.5);
    EXPECT_EQ(g.changed, 0);
}

TEST(Voxels, ZeroExtentGivesEmptyGrid)
{
    for (auto dims : {std::array{0, 3, 2}, std::array{4, 0, 2}, std::array{4, 3, 0}, std::array{0, 0, 0}}) {
        Voxels g(4, 3, 2, 0);
        CoutCapture out;
        EXPECT_TRUE(g.init(dims[0], dims[1], dims[2], 0));
        EXPECT_EQ(out.lines().size(), 1u);
        EXPECT_EQ(g.size, 0);
        unsigned char faces[6] = {9, 9, 9, 9, 9, 9};
        // With any extent 0 the grid is empty, so every face read at index 0 falls outside it and
        // gives 0.
        g.get_face_neighbours(0, faces);
        for (unsigned char f : faces) EXPECT_EQ(f, 0);
    }
}

// Extents that are negative or whose stride and offsets overflow an int are
// refused: one error line, an empty grid, and the bound objects hear of it.
TEST(Voxels, InitRefusesUnrepresentableExtents)
{
    struct Case {
        int w, h, d;
        const char* line;
    };
    // The {-4, -3, 2} case shows each extent is checked on its own. 65536² and 46341² overflow an
    // int even when the depth is 0, and height INT_MAX - 1 overflows at wxh + width + 1.
    const Case cases[] = {
        {-1, 3, 2, "  Error: invalid grid dimensions [-1 x 3 x 2]"},
        {4, -3, 2, "  Error: invalid grid dimensions [4 x -3 x 2]"},
        {4, 3, -2, "  Error: invalid grid dimensions [4 x 3 x -2]"},
        {-4, -3, 2, "  Error: invalid grid dimensions [-4 x -3 x 2]"}, // a positive product all the same
        {65536, 65536, 1, "  Error: invalid grid dimensions [65536 x 65536 x 1]"},
        {46341, 46341, 0, "  Error: invalid grid dimensions [46341 x 46341 x 0]"},
        {INT_MAX, 1, 1, "  Error: invalid grid dimensions [2147483647 x 1 x 1]"}, // wxh fits, wxh + width does not
        {1, INT_MAX - 1, 1, "  Error: invalid grid dimensions [1 x 2147483646 x 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Voxels g(4, 3, 2, 0);
        CountingRef ref(&g);
        CoutCapture out;
        EXPECT_FALSE(g.init(c.w, c.h, c.d, 0));
        const std::string first =
            "Voxels::init(" + std::to_string(c.w) + ", " + std::to_string(c.h) + ", " + std::to_string(c.d) + ", 0)";
        EXPECT_EQ(out.lines(), (std::vector<std::string>{first, c.line}));
        // A refused init still resets the grid to empty and notifies the ref once, with size 0 and
        // the dimensions marked as changed.
        EXPECT_EQ((std::array{g.width, g.height, g.depth, g.wxh}), (std::array{0, 0, 0, 0}));
        EXPECT_EQ(g.size, 0);
        EXPECT_TRUE(g.voxels.empty());
        EXPECT_EQ(ref.updates, 1);
        EXPECT_EQ(ref.size, 0);
        EXPECT_EQ(ref.dims_changed, 1);
    }
}

TEST(Voxels, LargestAcceptedStrideKeepsOffsetsInRange)
{
    // wxh + width + 1 == INT_MAX: the largest offset is still an int.
    Voxels g;
    CoutCapture out;
    // A depth of 0 keeps the voxel array empty, so only the stride arithmetic is put to the test.
    ASSERT_TRUE(g.init(1, INT_MAX - 2, 0, 0));
    EXPECT_EQ(g.wxh, INT_MAX - 2);
    EXPECT_EQ(g.cube_offsets[26], INT_MAX);
    EXPECT_EQ(g.cube_offsets[0], -INT_MAX);
}

TEST(Voxels, InitRefusesGridsAboveTheAllocationBound)
{
    // 1024³ = 2³⁰ voxels is past the 2²⁸-byte bound, while 64³ = 262144 is well within it.
    constexpr std::uint64_t bound = std::uint64_t{1} << 28;
    // The build's own bound comes back however the test ends.
    struct Restore {
        std::uint64_t saved;
        ~Restore() { platform::set_max_grid_bytes(saved); }
    } restore{platform::set_max_grid_bytes(bound)};
    const int side = 1 << 10;
    Voxels g(4, 3, 2, 0);
    {
        CoutCapture out;
        EXPECT_FALSE(g.init(side, side, side, 0));
        EXPECT_EQ(out.lines(), (std::vector<std::string>{"Voxels::init(1024, 1024, 1024, 0)",
                                                          "  Error: grid of 1073741824 voxels exceeds the bound of " +
                                                              std::to_string(bound) + " bytes"}));
    }
    EXPECT_EQ(g.size, 0);
    EXPECT_TRUE(g.voxels.empty());
    // A grid within the bound is made as usual.
    {
        CoutCapture quiet;
        EXPECT_TRUE(g.init(64, 64, 64, 0));
    }
    EXPECT_EQ(g.size, 64 * 64 * 64);
    EXPECT_EQ(platform::max_grid_bytes(), bound);
}

TEST(Voxels, NeighbourReadsAcrossRowEndsAndOutsideTheArray)
{
    CoutCapture quiet;
    Voxels g(4, 3, 2, 0);
    fill_with_index(g);

    unsigned char faces[6];
    g.get_face_neighbours(0, faces); // previous slice, row and voxel lie before the array
    // Face order is -wxh, +wxh, -width, +width, -1, +1. Index 0 sees index 12 (value 13), index 4
    // (value 5) and index 1 (value 2), and 0 for the three steps before the array.
    EXPECT_EQ((std::vector<int>(faces, faces + 6)), (std::vector<int>{0, 13, 0, 5, 0, 2}));
    // Rows do not wrap: +1 from index 3 reads index 4, which holds 5, and -1 reads index 2, which
    // holds 3.
    g.get_face_neighbours(3, faces); // end of the first row: +1 is the next row's first voxel
    EXPECT_EQ(faces[5], 5);
    EXPECT_EQ(faces[4], 3);
    g.get_face_neighbours(23, faces); // last voxel: next slice, row and voxel lie past the end
    // From index 23, the backward steps reach indices 11, 19 and 22, holding 12, 20 and 23.
    EXPECT_EQ((std::vector<int>(faces, faces + 6)), (std::vector<int>{12, 0, 20, 0, 23, 0}));

    // Every table, every position, at indices near both ends and in the middle:
    // the value stored at index + offset, or 0 outside [0, 24).
    auto expect_reads = [&](std::int64_t index, const int* offsets, const unsigned char* got, int n) {
        for (int p = 0; p < n; ++p) {
            const std::int64_t at = index + offsets[p];
            EXPECT_EQ(got[p], (at >= 0 && at < 24) ? at + 1 : 0) << "index " << index << " position " << p;
        }
    };
    for (std::int64_t index : {0, 3, 5, 11, 12, 17, 23}) {
        unsigned char cube[27], edge[12], corner[8];
        g.get_neighbourhood(index, cube);
        g.get_face_neighbours(index, faces);
        g.get_edge_neighbours(index, edge);
        g.get_corner_neighbours(index, corner);
        expect_reads(index, g.cube_offsets.data(), cube, 27);
        expect_reads(index, g.face_offsets.data(), faces, 6);
        expect_reads(index, g.edge_offsets.data(), edge, 12);
        expect_reads(index, g.corner_offsets.data(), corner, 8);
        // Cube position 13 is offset 0, the voxel itself.
        EXPECT_EQ(cube[13], index + 1);
    }
    EXPECT_EQ(g.value_at(-1), 0);
    EXPECT_EQ(g.value_at(24), 0);
    // 1 * 12 + 2 * 4 + 3 = 23.
    EXPECT_EQ(g.get_index(1, 2, 3), 23);
}

TEST(Voxels, IndexArithmeticOnTheCurrentGrid)
{
    CoutCapture quiet;
    Voxels g(4, 3, 2, 0);
    VoxelCoords c;
    Voxels::index_to_coords(23, &c);
    // Index 23 lies in slice 23 / 12 = 1, with remainder 11 giving column 11 % 4 = 3 and row 11 /
    // 4 = 2. These fill c.x, c.y and c.z in that order.
    EXPECT_EQ((std::array{c.x, c.y, c.z}), (std::array{1, 3, 2}));
    Voxels::index_to_coords(6, &c);
    EXPECT_EQ((std::array{c.x, c.y, c.z}), (std::array{0, 2, 1}));
    // The differences from index 0 are (1, 3, 2), so the distance is 1 + 9 + 4 = 14.
    EXPECT_EQ(Voxels::squared_distance(0, 23), 14);
    EXPECT_EQ(Voxels::squared_distance(23, 23), 0);
    Vector p(9, 9, 9, 9);
    Voxels::index_to_unit_point(p, 23);
    EXPECT_EQ(p.x, 0.5);
    EXPECT_EQ(p.y, 0.75);
    // Each coordinate is divided by its extent: 1 / 2, 3 / 4 and 2 / 3. The last is held at float
    // precision, and w is set to 1.
    EXPECT_EQ(p.z, 0.6666666865348816);
    EXPECT_EQ(p.w, 1);

    {
        // A later grid is current: the helpers use its extents, whatever grid was meant.
        Voxels other(2, 2, 6, 0);
        Voxels::index_to_coords(23, &c);
        // In 2 x 2 x 6, with stride 4, index 23 is slice 5 with remainder 3, giving column 1 and
        // row 1.
        EXPECT_EQ((std::array{c.x, c.y, c.z}), (std::array{5, 1, 1}));
    }
    // The current grid was destroyed: the helpers answer zeros instead of reading it.
    EXPECT_EQ(Voxels::current_grid, nullptr);
    Voxels::index_to_coords(23, &c);
    EXPECT_EQ((std::array{c.x, c.y, c.z}), (std::array{0, 0, 0}));
    EXPECT_EQ(Voxels::squared_distance(0, 23), 0);
    Voxels::index_to_unit_point(p, 23);
    EXPECT_EQ(p, Vector(0, 0, 0));

    // With width and stride 0 the helpers return zeros instead of dividing.
    Voxels empty; // current, with width and wxh 0
    Voxels::index_to_coords(5, &c);
    EXPECT_EQ((std::array{c.x, c.y, c.z}), (std::array{0, 0, 0}));
}

TEST(Voxels, CubePositionsAdjacentAndHasZero)
{
    struct Case {
        int p, q, adjacent;
    };
    for (const Case& c : {Case{0, 4, 1}, Case{0, 26, 0}, Case{12, 14, 0}, Case{0, 0, 1}, Case{4, 22, 0},
                          Case{1, 5, 1}, Case{2, 3, 0}, Case{8, 9, 0}}) {
        // Reading positions as base-3 digits, they are adjacent when no digit differs by more than
        // 1. So 0 and 4, which are (0, 0, 0) and (0, 1, 1), are adjacent, while 2 and 3, which are
        // (0, 0, 2) and (0, 1, 0), are not. A position counts as adjacent to itself.
        EXPECT_EQ(Voxels::cube_positions_adjacent(c.p, c.q), c.adjacent) << c.p << ", " << c.q;
        EXPECT_EQ(Voxels::cube_positions_adjacent(c.q, c.p), c.adjacent) << c.q << ", " << c.p;
    }
    for (int q = 0; q < 27; ++q) EXPECT_EQ(Voxels::cube_positions_adjacent(13, q), 1) << q;

    const unsigned char values[] = {1, 2, 0, 4};
    // Only the first n values are scanned, so a count of 0 or less finds nothing, and the zero
    // first shows up at a count of 3.
    EXPECT_EQ(Voxels::has_zero(values, 0), 0);
    EXPECT_EQ(Voxels::has_zero(values, -3), 0);
    EXPECT_EQ(Voxels::has_zero(values, 2), 0);
    EXPECT_EQ(Voxels::has_zero(values, 3), 1);
}

TEST(Voxels, ContentsOperationsWithAndWithoutTypes)
{
    CoutCapture quiet;
    Voxels g(4, 3, 2, 0);
    g.fill(7);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(g.voxels[i], 7);
    g.set_types(5);
    g.types_from_voxels();
    g.clear_bit7();
    // Without a types array, set_types, types_from_voxels and clear_bit7 leave it unallocated.
    EXPECT_TRUE(g.types.empty()); // an absent type array stays absent
    g.clear();
    for (int i = 0; i < 24; ++i) EXPECT_EQ(g.voxels[i], 0);

    g.types = platform::HeapArray(24);
    g.voxels[3] = 9;
    g.voxels[20] = 1;
    g.set_types(0x85);
    // set_types writes only where the voxel is nonzero and zeroes every other type.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(g.types[i], (i == 3 || i == 20) ? 0x85 : 0) << i;
    g.clear_bit7();
    // Clearing bit 7 turns 0x85 into 0x05.
    EXPECT_EQ(g.types[3], 0x05);
    g.types_from_voxels();
    // Any nonzero voxel, including 9, gives type 1, and zero voxels give type 0.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(g.types[i], (i == 3 || i == 20) ? 1 : 0) << i;
    g.fill(2);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(g.types[i], 0);

    // A present type array follows a resize, so it never falls short of the voxels.
    g.init(5, 5, 5, 0);
    EXPECT_EQ(g.types.size(), 125u);
    g.fill(1);
    g.types_from_voxels();
    EXPECT_EQ(g.types[124], 1);
}
