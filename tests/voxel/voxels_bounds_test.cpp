#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "tests/voxel/grid_ops_support.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// A width x height vote map with one pixel (row r, column c) set.
std::vector<unsigned char> one_pixel(const Voxels& g, int r, int c, unsigned char byte = 1)
{
    std::vector<unsigned char> map(static_cast<std::size_t>(g.width) * g.height, 0);
    map[static_cast<std::size_t>(r) * g.width + c] = byte;
    return map;
}

} // namespace

TEST(Votes, ThreeVotesKeepAVoxelAndTwoDoNot)
{
    // Voxel (1, 2, 3) of a 4 x 4 x 4 grid, reached once along each axis.
    Voxels g;
    clear_grid(g, 4, 4, 4);
    const auto along0 = one_pixel(g, 2, 3), along1 = one_pixel(g, 2, 1), along2 = one_pixel(g, 3, 1);
    // Only bit 0 of a map byte votes.
    const auto no_vote = one_pixel(g, 0, 0, 0xFE);
    EXPECT_EQ(said([&] {
                  g.vote(along0.data(), 0, 1, 1);
                  g.vote(along1.data(), 1, 1, 3);
                  g.vote(no_vote.data(), 0, 1, 0);
              }),
              Lines{});
    EXPECT_EQ(at(g, 1, 2, 3), 2);
    g.vote(along2.data(), 2, 1, 2);
    EXPECT_EQ(at(g, 1, 2, 3), 3);

    // Another voxel with two votes only.
    const auto twice = one_pixel(g, 0, 0, 0x03);
    g.vote(twice.data(), 0, 1, 0);
    g.vote(twice.data(), 0, 1, 0);
    EXPECT_EQ(at(g, 0, 0, 0), 2);

    EXPECT_EQ(said([&] { g.process_votes(); }), Lines{"Voxels::process_votes, size is 64"});
    std::vector<std::uint8_t> expected(64, 0);
    expected[static_cast<std::size_t>(g.get_index(1, 2, 3))] = 1;
    EXPECT_EQ(voxels_of(g), expected);
}

TEST(Votes, LandWhereTheAxisMirrorAndSlicePutThem)
{
    struct Case {
        int w, h, d;
        int axis, direction, slice;
        int r, c;             // the one map pixel set
        std::int64_t index;   // the voxel that gets the vote, -1 for none
    };
    const Case cases[] = {
        // Direction > 0 keeps the column; 0 and below mirror it.
        {4, 4, 4, 0, 1, 2, 1, 0, 2 * 16 + 1 * 4 + 0},
        {4, 4, 4, 0, 0, 2, 1, 0, 2 * 16 + 1 * 4 + 3},
        {4, 4, 4, 0, -5, 2, 1, 0, 2 * 16 + 1 * 4 + 3},
        {4, 4, 4, 1, 1, 2, 1, 3, 3 * 16 + 1 * 4 + 2},
        {4, 4, 4, 2, -1, 2, 1, 3, 0 * 16 + 2 * 4 + 1},
        // One slice: only direction 0 votes, at k + width * j without the slice.
        {4, 3, 1, 0, 1, 0, 1, 0, -1},
        {4, 3, 1, 0, -1, 0, 1, 0, -1},
        {4, 3, 1, 0, 0, 7, 1, 0, 1 * 4 + 3},
        {4, 3, 1, 1, 0, 2, 1, 0, 2 + 4 * 1},
        {4, 3, 1, 2, 0, 2, 1, 0, 1 + 4 * 2},
        // Votes outside the grid are dropped, not wrapped into another row.
        {4, 3, 2, 0, 1, 2, 0, 0, -1},   // slice past the depth
        {4, 3, 2, 0, 1, -1, 0, 0, -1},  // negative slice
        {4, 3, 2, 1, 1, 4, 0, 0, -1},   // slice past the width
        {4, 3, 2, 1, 1, 0, 0, 3, -1},   // column past the depth
        {4, 3, 2, 1, 1, 0, 0, 1, 1 * 12 + 0 + 0},
        {4, 3, 2, 2, 1, 3, 0, 0, -1},   // slice past the height
        {3, 4, 3, 2, 1, 0, 3, 0, -1},   // row past the width
        {4, 3, 1, 1, 0, 4, 0, 0, -1},   // one slice, slice past the width
        {4, 3, 1, 2, 0, 3, 0, 0, -1},   // one slice, slice past the height
    };
    for (const Case& t : cases) {
        Voxels g;
        clear_grid(g, t.w, t.h, t.d);
        const auto map = one_pixel(g, t.r, t.c);
        EXPECT_EQ(said([&] { g.vote(map.data(), t.axis, t.direction, t.slice); }), Lines{});
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(g.size), 0);
        if (t.index >= 0) expected[static_cast<std::size_t>(t.index)] = 1;
        EXPECT_EQ(voxels_of(g), expected) << "axis " << t.axis << " direction " << t.direction << " slice " << t.slice
                                          << " pixel " << t.r << "," << t.c << " on " << t.w << "x" << t.h << "x" << t.d;
    }
}

TEST(Votes, UnknownAxisCountsNothing)
{
    Voxels g;
    clear_grid(g, 2, 2, 2);
    const std::vector<unsigned char> map(4, 1);
    EXPECT_EQ(said([&] { g.vote(map.data(), 3, 1, 0); }), Lines{"Voxels::vote error: unknown axis 3"});
    EXPECT_EQ(said([&] { g.vote(map.data(), -1, 1, 0); }), Lines{"Voxels::vote error: unknown axis -1"});
    EXPECT_EQ(voxels_of(g), std::vector<std::uint8_t>(8, 0));
}

TEST(PlaneSums, AddTheRectangleInsideTheGrid)
{
    // Width 3, height 4, depth 5: every voxel holds its own index.
    Voxels g;
    fill_grid(g, 3, 4, 5, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    // The z plane steps along the middle axis by the width: (0,0,1) + (0,1,1).
    EXPECT_EQ(g.sum_in_z_plane(1, 2, 0, 1, 0), 1u + 4u);
    EXPECT_EQ(g.sum_in_x_plane(2, 2, 1, 0, 3), 27u + 28u + 29u);
    EXPECT_EQ(g.sum_in_y_plane(3, 2, 0, 1, 2), 10u + 22u);

    // Every other rectangle against a count over the whole grid; cells
    // outside the grid add nothing.
    auto reference = [&](int fixed_axis, int fixed, int lo1, int hi1, int lo2, int hi2) {
        std::uint32_t sum = 0;
        for (int i = 0; i < g.depth; ++i)
            for (int j = 0; j < g.height; ++j)
                for (int k = 0; k < g.width; ++k) {
                    const std::array<int, 3> c{i, j, k};
                    // The two free axes in the order the sums take their ranges.
                    const std::array<std::array<int, 2>, 3> free_axes{{{1, 2}, {0, 2}, {1, 0}}};
                    const auto [a1, a2] = free_axes[static_cast<std::size_t>(fixed_axis)];
                    if (c[static_cast<std::size_t>(fixed_axis)] == fixed && c[static_cast<std::size_t>(a1)] >= lo1 &&
                        c[static_cast<std::size_t>(a1)] < hi1 && c[static_cast<std::size_t>(a2)] >= lo2 &&
                        c[static_cast<std::size_t>(a2)] < hi2)
                        sum += g.voxels[static_cast<std::size_t>(g.get_index(i, j, k))];
                }
        return sum;
    };
    const int values[] = {-7, -1, 0, 1, 2, 3, 4, 5, 9};
    for (int fixed : values)
        for (int lo1 : values)
            for (int hi1 : values)
                for (int lo2 : {-2, 0, 1, 3, 6}) {
                    const int hi2 = lo2 + 2;
                    EXPECT_EQ(g.sum_in_x_plane(fixed, hi1, lo1, lo2, hi2), reference(0, fixed, lo1, hi1, lo2, hi2));
                    EXPECT_EQ(g.sum_in_y_plane(fixed, hi1, lo1, lo2, hi2), reference(1, fixed, lo1, hi1, lo2, hi2));
                    EXPECT_EQ(g.sum_in_z_plane(fixed, hi1, lo1, hi2, lo2), reference(2, fixed, lo1, hi1, lo2, hi2));
                }
}

TEST(BoundingBox, FieldsRunSlowestMiddleFastest)
{
    // Width 2, height 5, depth 10, set voxels only in slices 7 to 9.
    Voxels g;
    clear_grid(g, 2, 5, 10);
    at(g, 7, 1, 0) = 4;
    at(g, 9, 3, 1) = 200;
    at(g, 8, 2, 1) = 1;
    std::int64_t count = 0;
    EXPECT_EQ(said([&] { count = g.compute_bounding_box(); }), Lines{"Voxels::compute_bounding_box"});
    EXPECT_EQ(count, 3);
    EXPECT_EQ(g.bbox_min, (std::array{7, 1, 0}));
    EXPECT_EQ(g.bbox_max, (std::array{9, 3, 1}));
    EXPECT_EQ(g.bbox_extent, (std::array{3, 3, 2}));
    int lo[3] = {}, hi[3] = {};
    g.get_bounding_box(lo, hi);
    EXPECT_EQ((std::array{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}), (std::array{7, 1, 0, 9, 3, 1}));

    EXPECT_EQ(said([&] { g.print_filled_area(); }),
              (Lines{"Voxels::print_filled_area", "Voxels::compute_bounding_box", "  area filled: 3 x 3 x 2",
                     "  integer bounding box: [7,1,0] - [9,3,1]"}));
    EXPECT_EQ(said([&] { g.print_count(); }), (Lines{"Voxels::print_count", "  counted 3 set voxels out of 100"}));

    // Without a set voxel every field returns to 0.
    g.clear();
    EXPECT_EQ(said([&] { count = g.compute_bounding_box(); }), Lines{"Voxels::compute_bounding_box"});
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g.bbox_min, (std::array{0, 0, 0}));
    EXPECT_EQ(g.bbox_max, (std::array{0, 0, 0}));
    EXPECT_EQ(g.bbox_extent, (std::array{0, 0, 0}));
}

TEST(BoundingBox, EmptyGridReportsZeros)
{
    Voxels g;
    EXPECT_EQ(said([&] { g.print_filled_area(); }),
              (Lines{"Voxels::print_filled_area", "Voxels::compute_bounding_box", "  area filled: 0 x 0 x 0",
                     "  integer bounding box: [0,0,0] - [0,0,0]"}));
    EXPECT_EQ(said([&] { g.print_count(); }), (Lines{"Voxels::print_count", "  counted 0 set voxels out of 0"}));
    EXPECT_EQ(said([&] { g.print_slices(); }), Lines{});
}

TEST(BoundingBox, SpansRowEndsAndFullRows)
{
    // A set voxel at each end of a wide row, and a row set throughout.
    Voxels g;
    clear_grid(g, 300, 2, 2);
    at(g, 0, 1, 0) = 1;
    at(g, 0, 1, 299) = 1;
    EXPECT_EQ(said([&] { EXPECT_EQ(g.compute_bounding_box(), 2); }), Lines{"Voxels::compute_bounding_box"});
    EXPECT_EQ(g.bbox_min, (std::array{0, 1, 0}));
    EXPECT_EQ(g.bbox_extent, (std::array{1, 1, 300}));
    g.fill(9);
    EXPECT_EQ(said([&] { EXPECT_EQ(g.compute_bounding_box(), 1200); }), Lines{"Voxels::compute_bounding_box"});
    EXPECT_EQ(g.bbox_max, (std::array{1, 1, 299}));
}

TEST(Dumps, PrintSlicesShowsWholeValues)
{
    // Width 3, height 2, depth 2.
    Voxels g;
    const std::uint8_t values[] = {0, 7, 200, 12, 255, 1, 128, 0, 0, 3, 45, 6};
    fill_grid(g, 3, 2, 2, [&](std::size_t i) { return values[i]; });
    EXPECT_EQ(said([&] { g.print_slices(); }),
              (Lines{"slice 0:", "07200", "122551", "", "slice 1:", "12800", "3456", ""}));
}

TEST(Dumps, StreamShowsRowsFromTheTopWithoutTheMarkBit)
{
    Voxels g;
    const std::uint8_t values[] = {0, 7, 200, 12, 128, 1};
    fill_grid(g, 3, 2, 1, [&](std::size_t i) { return values[i]; });
    std::ostringstream os;
    EXPECT_EQ(said([&] { os << g; }), Lines{"Voxels operator<<"});
    // 200 shows as 72, a set 128 as 0.
    EXPECT_EQ(os.str(), " 0,  1: 12 0 1 \n 0,  0: . 7 72 \n");

    // With a types array: the types of the set voxels after a separator on the console.
    g.types = platform::HeapArray(6);
    const std::uint8_t types[] = {5, 0x85, 2, 3, 4, 0};
    for (std::size_t i = 0; i < 6; ++i) g.types[i] = types[i];
    std::ostringstream both;
    EXPECT_EQ(said([&] { both << g; }), (Lines{"Voxels operator<<", "", "-----", ""}));
    EXPECT_EQ(both.str(), " 0,  1: 12 0 1 \n 0,  0: . 7 72 \n 0,  1: 3 4 0 \n 0,  0: . 5 2 \n");
}

TEST(Dumps, FieldsOfTwoWidenForThreeDigits)
{
    Voxels tall;
    clear_grid(tall, 1, 101, 1);
    Voxels deep;
    fill_grid(deep, 1, 1, 101, [](std::size_t i) { return static_cast<std::uint8_t>(i == 10); });
    std::ostringstream a, b;
    {
        CoutCapture quiet;
        a << tall;
        b << deep;
    }
    const Lines rows = testing_support::split_lines(a.str());
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[0], " 0, 100: . ");
    EXPECT_EQ(rows[1], " 0, 99: . ");
    EXPECT_EQ(rows[91], " 0,  9: . ");
    const Lines slices = testing_support::split_lines(b.str());
    ASSERT_EQ(slices.size(), 101u);
    EXPECT_EQ(slices[9], " 9,  0: . ");
    EXPECT_EQ(slices[10], "10,  0: 1 ");
    EXPECT_EQ(slices[100], "100,  0: . ");
}
