/*
 * Tests the flat distance-value storage, the chamfer weight table and the class names the voxel
 * structures report. VoxelDTData keeps its values in depth slices of width times height, and the
 * tests check that indices map onto slices and that indices outside the storage read as unset.
 * ChamferWeights maps each of the 27 neighbourhood positions to a weight, and the tests check this
 * against its three weights, including after edits and copies.
 */
#include "voxel/distance/VoxelDTData.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "tests/support/test_support.h"
#include "voxel/distance/VoxelBoundary.h"
#include "voxel/distance/VoxelDT.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;

TEST(VoxelDTData, SlicesAndLookups)
{
    // Two slices of 3 x 4 = 12 values each, so index 13 is offset 1 in slice 1.
    VoxelDTData d(2, 3, 4);
    EXPECT_EQ(d.nr_slices, 2);
    EXPECT_EQ(d.slice_size, 12);
    EXPECT_EQ(d.count(), 24);
    EXPECT_EQ(d.get_ptr(13), d.slice(1) + 1);
    EXPECT_EQ(d.get_ptr(12), d.slice(1));
    EXPECT_EQ(d.get_ptr(11), d.slice(0) + 11);
    d.fill(7);
    *d.get_ptr(13) = 9;
    EXPECT_EQ(d.get(13), 9);
    EXPECT_EQ(d.get(23), 7);
    // Outside the storage: nothing to point at, and read as unset.
    EXPECT_EQ(d.get_ptr(24), nullptr);
    EXPECT_EQ(d.get_ptr(-1), nullptr);
    EXPECT_EQ(d.get(24), dt_unset);

    // With zero slices nothing is allocated, and with a zero slice size a lookup must return unset
    // rather than divide.
    const VoxelDTData none(0, 3, 4);
    EXPECT_EQ(none.dt.size(), 0u);
    EXPECT_EQ(none.count(), 0);
    // A slice size of 0 must not divide.
    const VoxelDTData flat(3, 0, 4);
    EXPECT_EQ(flat.get(0), dt_unset);
}

// Each of the two slices holds 900 values, which is more than the 1000-byte bound allows in total,
// so the allocation must fail and exit with code 1.
TEST(VoxelDTDataDeathTest, FailedSliceEndsTheProgram)
{
    // Checked in every build, reported on standard output (sent to the
    // death test's stream here).
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            platform::set_max_grid_bytes(1000);
            VoxelDTData d(2, 30, 30);
        },
        testing::ExitedWithCode(1), "  Error: HeapAlloc failed");
}

namespace {

// Expected cost of position p = 9a + 3b + c from the digits that differ from 1.
int expected_weight(const ChamferWeights& c, int p)
{
    // For example, p = 25 gives digits 2, 2, 1, so off = 2 and the weight is w[1].
    const int off = (p / 9 != 1) + (p / 3 % 3 != 1) + (p % 3 != 1);
    return off == 0 ? 0 : c.w[off - 1];
}

void expect_table(const ChamferWeights& c)
{
    for (int p = 0; p < 27; ++p) EXPECT_EQ(c.get_weight(p), expected_weight(c, p)) << "position " << p;
}

} // namespace

TEST(ChamferWeights, PositionTableFollowsTheWeights)
{
    ChamferWeights c;
    // The default weights are 3, 4 and 5 for face, edge and corner neighbours, the centre 13 is 0,
    // and positions outside 0..26 are 0.
    EXPECT_EQ(c.get_weight(13), 0);
    for (int p : {4, 10, 12, 14, 16, 22}) EXPECT_EQ(c.get_weight(p), 3);
    for (int p : {1, 3, 5, 7, 9, 11, 15, 17, 19, 21, 23, 25}) EXPECT_EQ(c.get_weight(p), 4);
    for (int p : {0, 2, 6, 8, 18, 20, 24, 26}) EXPECT_EQ(c.get_weight(p), 5);
    EXPECT_EQ(c.get_weight(27), 0);
    EXPECT_EQ(c.get_weight(-1), 0);

    c.w[1] = 7;
    expect_table(c);
    EXPECT_EQ(c.get_weight(25), 7);
    EXPECT_EQ(c.get_weight(22), 3);
    EXPECT_EQ(c.get_weight(26), 5);
}

TEST(ChamferWeights, CopiesPointIntoThemselves)
{
    // The copies must still hold their own table after the source is changed and destroyed.
    auto source = std::make_unique<ChamferWeights>();
    source->w = {2, 6, 9};
    ChamferWeights copied(*source);
    ChamferWeights assigned;
    assigned = *source;
    source->w = {1, 1, 1};
    for (ChamferWeights* c : {&copied, &assigned}) {
        EXPECT_EQ(c->get_weight(4), 2);
        EXPECT_EQ(c->get_weight(1), 6);
        EXPECT_EQ(c->get_weight(0), 9);
        c->w[2] = 11;
        expect_table(*c);
    }
    source.reset(); // the copies still read their own weights
    EXPECT_EQ(copied.get_weight(26), 11);
}

TEST(VoxelDataStructure, ClassNames)
{
    CoutCapture quiet;
    Voxels g(2, 2, 2, 0);
    VoxelDataStructure base(&g);
    VoxelDT dt(&g);
    VoxelBoundary boundary(&g, &dt);
    VolumeBoundary volume(&g, nullptr);
    // Even through a VoxelRef pointer, a VolumeBoundary reports the name VoxelBoundary.
    const VoxelRef* as_ref = &volume;
    EXPECT_EQ(base.get_class_name(), "VoxelDataStructure");
    EXPECT_EQ(dt.get_class_name(), "VoxelDT");
    EXPECT_EQ(boundary.get_class_name(), "VoxelBoundary");
    EXPECT_EQ(as_ref->get_class_name(), "VoxelBoundary");
}
