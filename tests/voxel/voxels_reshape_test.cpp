/*
 * Tests the grid's copy buffers, dilation, border wrapping, cropping, cube expansion, downsampling
 * and axis swaps. Each test fills a small grid through the support helpers, runs one operation,
 * then compares dimensions, offset tables, voxel and type bytes, and the exact lines printed to
 * standard output, which said or CoutCapture collect. A CountingRef bound to the grid counts the
 * dimension updates a reshape sends, and each refused reshape must leave contents, offsets and
 * that count untouched. The last test chains every shape change on one grid with types and copies
 * attached, checking size invariants after each step.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "tests/voxel/grid_ops_support.h"
#include "voxel/VoxelRef.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the extents in width, height, depth order, the same order the tests pass to fill_grid,
// so expected arrays read like the calls that built the grid.
std::array<int, 3> dims(const Voxels& g)
{
    return {g.width, g.height, g.depth};
}

// Random voxels, mostly clear, drawn from the given values.
void fill_random(Voxels& g, int w, int h, int d, std::vector<std::uint8_t> values, unsigned seed)
{
    std::mt19937 rng(seed);
    // Each voxel gets values[rng() % values.size()], so repeating 0 in values makes clear voxels
    // more likely: with {0, 0, 0, 0, 0, 0, 1, 2, 3}, six of the nine picks are 0. The fixed seed
    // makes every run build the same grid.
    fill_grid(g, w, h, d, [&](std::size_t) { return values[rng() % values.size()]; });
}

void attach_types(Voxels& g, std::uint8_t first)
{
    // The types array gets exactly size bytes, and type i is first + i, wrapping past 255. Each
    // voxel therefore has its own type, so a test can see where each type ends up.
    g.types = platform::HeapArray(static_cast<std::size_t>(g.size));
    for (std::size_t i = 0; i < g.types.size(); ++i) g.types[i] = static_cast<std::uint8_t>(first + i);
}

Bytes types_of(const Voxels& g)
{
    // Copies the whole types array, including any bytes past the grid's size.
    return {g.types.data(), g.types.data() + g.types.size()};
}

} // namespace

TEST(CopyBuffers, SwapAndIntersectWithTheCopy)
{
    Voxels g;
    // A fresh grid has no copy, so both copy operations only print an error and change nothing.
    EXPECT_EQ(said([&] { g.swap_copy(); }), Lines{"Voxels::swap_copy error: no copy available"});
    EXPECT_EQ(said([&] { g.and_with_copy(); }), Lines{"Voxels::and_with_copy error: no copy available"});

    const Bytes before{0, 1, 1, 0, 3, 2, 1, 0};
    fill_grid(g, 2, 2, 2, [&](std::size_t i) { return before[i]; });
    EXPECT_EQ(said([&] { g.make_copy(); }), Lines{});
    EXPECT_EQ(said([&] { g.invert(); }), Lines{"Voxels::invert"});
    // The swap puts the saved values back in the grid and leaves the inverted ones in the copy.
    EXPECT_EQ(said([&] { g.swap_copy(); }), Lines{});
    EXPECT_EQ(voxels_of(g), before);

    // The copy now holds the inverted values; 0s and 1s AND their inverse to
    // 0, while 3 & 254 and 2 & 255 show it is a bitwise AND.
    EXPECT_EQ(said([&] { g.and_with_copy(); }), Lines{});
    // Worked through: voxel 4 gives 3 & 254 = 2, voxel 5 gives 2 & 255 = 2, and every 0 or 1 meets
    // its swapped partner, so the result is 0.
    EXPECT_EQ(voxels_of(g), (Bytes{0, 0, 0, 0, 2, 2, 0, 0}));
    g.voxels[4] = 3;
    g.copy[4] = 1;
    // With the copy byte set to 1, 3 & 1 leaves 1.
    g.and_with_copy();
    EXPECT_EQ(g.voxels[4], 1);
}

TEST(CopyBuffers, TypesTravelWithTheValues)
{
    Voxels g;
    fill_grid(g, 2, 2, 1, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    attach_types(g, 10);
    g.make_copy();
    ASSERT_EQ(types_of(g), (Bytes{10, 11, 12, 13}));
    g.fill(7); // clears the types too
    // After the swap, types_copy holds the zeroed types that fill left behind.
    g.swap_copy();
    EXPECT_EQ(voxels_of(g), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(types_of(g), (Bytes{10, 11, 12, 13}));
    EXPECT_EQ(Bytes(g.types_copy.data(), g.types_copy.data() + 4), (Bytes{0, 0, 0, 0}));
}

TEST(CopyBuffers, ACopyShorterThanTheGridIsAbsent)
{
    // The grid grew after the copy was made: neither operation may read past its end.
    Voxels g;
    fill_grid(g, 2, 2, 2, [](std::size_t) { return 1; });
    g.make_copy();
    {
        CoutCapture quiet;
        // The border grows the grid to 4 x 4 x 4 = 64 voxels while the copy still holds 8 bytes,
        // so the copy no longer counts as available.
        ASSERT_TRUE(g.add_border(false));
    }
    const Bytes grown = voxels_of(g);
    EXPECT_EQ(said([&] { g.swap_copy(); }), Lines{"Voxels::swap_copy error: no copy available"});
    EXPECT_EQ(said([&] { g.and_with_copy(); }), Lines{"Voxels::and_with_copy error: no copy available"});
    EXPECT_EQ(voxels_of(g), grown);

    // The same after init grew it.
    fill_grid(g, 3, 3, 3, [](std::size_t) { return 5; });
    EXPECT_EQ(said([&] { g.and_with_copy(); }), Lines{"Voxels::and_with_copy error: no copy available"});
    EXPECT_EQ(voxels_of(g), Bytes(27, 5));
}

TEST(CopyBuffers, TypesSwapOnlyWithACopyCoveringTheGrid)
{
    Voxels g;
    fill_grid(g, 2, 2, 1, [](std::size_t) { return 1; });
    // With a types_copy one byte shorter than the four-voxel grid, only the values swap: the types
    // stay empty and types_copy keeps its 3 bytes.
    g.types_copy = platform::HeapArray(3); // one byte short
    g.make_copy();
    g.swap_copy();
    EXPECT_TRUE(g.types.empty());
    EXPECT_EQ(g.types_copy.size(), 3u);
}

TEST(CopyBuffers, ALongerCopyAfterDownsampleStaysUsable)
{
    Voxels g;
    fill_grid(g, 2, 2, 2, [](std::size_t i) { return static_cast<std::uint8_t>(i + 2); });
    CoutCapture quiet;
    // Halving 2 x 2 x 2 leaves one voxel. The old 8-byte array becomes the copy, so the copy is
    // now longer than the grid.
    g.downsample(1);
    ASSERT_EQ(g.size, 1);
    EXPECT_EQ(g.copy.size(), 8u);
    EXPECT_EQ(Bytes(g.copy.data(), g.copy.data() + 8), (Bytes{2, 3, 4, 5, 6, 7, 8, 9}));
    // The full-size array comes back, the grid's one voxel first.
    g.swap_copy();
    EXPECT_EQ(g.voxels.size(), 8u);
    EXPECT_EQ(g.voxels[0], 2);
    // The grid's size is still 1, so a one-byte copy covers it. The copy holds the halved value 1,
    // so voxel 0 becomes 2 & 1.
    g.and_with_copy(); // the copy is the halved array of one byte: enough
    EXPECT_EQ(g.voxels[0], 2 & 1);
}

TEST(Dilate, GrowsValueOneByOneStep)
{
    Voxels g;
    clear_grid(g, 5, 5, 5);
    at(g, 2, 2, 2) = 1;
    EXPECT_EQ(said([&] { g.dilate(); }), Lines{"Voxels::dilate"});
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k) {
                // A single 1 at the centre of a 5 x 5 x 5 grid spreads to all 26 neighbours, which
                // fills the 3 x 3 x 3 block around it.
                const bool inside = i >= 1 && i <= 3 && j >= 1 && j <= 3 && k >= 1 && k <= 3;
                EXPECT_EQ(at(g, i, j, k), inside ? 1 : 0) << i << "," << j << "," << k;
            }

    // Another value does not grow; a 3 anywhere becomes 1, its type too.
    clear_grid(g, 5, 5, 5);
    at(g, 2, 2, 2) = 2;
    // The 3 sits on the grid's outer corner layer. Dilation still turns it into 1 and sets its
    // type to 1, while the 2 at the centre spreads nowhere.
    at(g, 0, 4, 4) = 3;
    attach_types(g, 100);
    EXPECT_EQ(said([&] { g.dilate(); }), Lines{"Voxels::dilate"});
    Bytes expected(125, 0);
    expected[static_cast<std::size_t>(g.get_index(2, 2, 2))] = 2;
    expected[static_cast<std::size_t>(g.get_index(0, 4, 4))] = 1;
    EXPECT_EQ(voxels_of(g), expected);
    EXPECT_EQ(g.types[static_cast<std::size_t>(g.get_index(0, 4, 4))], 1);
    // Voxels that dilation did not touch keep their attached type, here 100 at index 0.
    EXPECT_EQ(g.types[0], 100);
}

TEST(Dilate, MatchesTheNeighbourWalkOnEveryShape)
{
    // The literal walk: inner voxels of value 1 in storage order, their 26
    // neighbours through the offset tables, then every 3 to 1.
    auto walk = [](Voxels& g) {
        // The tables are rebuilt for this grid's extents before use. Only inner voxels, from 1 to
        // extent - 2 on each axis, are visited, so c + o always stays inside the array.
        g.build_all_offsets();
        Bytes v = voxels_of(g);
        for (int i = 1; i < g.depth - 1; ++i)
            for (int j = 1; j < g.height - 1; ++j)
                for (int k = 1; k < g.width - 1; ++k) {
                    const std::int64_t c = g.get_index(i, j, k);
                    // The test reads the working copy v. Newly grown voxels are marked 3, not 1,
                    // so they do not spread again in the same pass.
                    if (v[static_cast<std::size_t>(c)] != 1) continue;
                    auto mark = [&](const auto& offsets) {
                        for (int o : offsets)
                            if (v[static_cast<std::size_t>(c + o)] == 0) v[static_cast<std::size_t>(c + o)] = 3;
                    };
                    mark(g.face_offsets);
                    mark(g.edge_offsets);
                    mark(g.corner_offsets);
                }
        // Both the new marks and any 3s already in the grid become 1, which matches what dilate
        // does with a pre-existing 3.
        for (auto& x : v) x = x == 3 ? 1 : x;
        return v;
    };
    // The shapes include extents of 1, 2 and 3, where there are few or no inner voxels, plus long
    // thin bars along each axis and an odd-sized block.
    const std::array<std::array<int, 3>, 9> shapes{{{5, 5, 5}, {7, 4, 6}, {3, 3, 3}, {2, 5, 5}, {40, 3, 3},
                                                    {3, 3, 40}, {3, 40, 3}, {1, 9, 9}, {33, 17, 9}}};
    unsigned seed = 1;
    for (const auto& s : shapes) {
        Voxels g;
        fill_random(g, s[0], s[1], s[2], {0, 0, 0, 0, 0, 0, 1, 2, 3}, seed++);
        const Bytes expected = walk(g);
        CoutCapture quiet;
        g.dilate();
        EXPECT_EQ(voxels_of(g), expected) << s[0] << "x" << s[1] << "x" << s[2];
    }
}

TEST(AddBorder, WrapsAndUnwrapsTheGridAndAnnounces)
{
    Voxels g;
    fill_grid(g, 4, 3, 2, [](std::size_t i) { return static_cast<std::uint8_t>(i + 1); });
    const Bytes original = voxels_of(g);
    CountingRef ref(&g);
    // The message prints extents as depth x height x width. Wrapping adds 2 to each extent, so 4 x
    // 3 x 2 becomes 6 x 5 x 4.
    EXPECT_EQ(said([&] { EXPECT_TRUE(g.add_border(false)); }),
              (Lines{"Voxels::add_border(reverse: 0)", "  old dimensions (d x h x w): 2 x 3 x 4",
                     "  new dimensions (d x h x w): 4 x 5 x 6"}));
    EXPECT_EQ(dims(g), (std::array{6, 5, 4}));
    // The slice stride is 6 * 5 = 30, and the size is 30 * 4 = 120.
    EXPECT_EQ(g.wxh, 30);
    EXPECT_EQ(g.size, 120);
    EXPECT_EQ(g.face_offsets, (std::array{-30, 30, -6, 6, -1, 1}));
    // Every old voxel moves one step along each axis. Old (0, 0, 0), holding 1, lands at (1, 1,
    // 1), and old (1, 2, 3), holding 24, lands at (2, 3, 4).
    EXPECT_EQ(at(g, 1, 1, 1), 1);
    EXPECT_EQ(at(g, 2, 3, 4), 24);
    int set = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 6; ++k) {
                const bool outer = i == 0 || i == 3 || j == 0 || j == 4 || k == 0 || k == 5;
                if (outer) {
                    EXPECT_EQ(at(g, i, j, k), 0);
                }
                set += at(g, i, j, k) != 0;
            }
    // All 24 original values survive inside the new zero border.
    EXPECT_EQ(set, 24);
    EXPECT_EQ(ref.updates, 1);
    EXPECT_EQ((std::array{ref.width, ref.height, ref.depth}), (std::array{6, 5, 4}));
    EXPECT_EQ((std::array{ref.prev_width, ref.prev_height, ref.prev_depth}), (std::array{4, 3, 2}));

    // Unwrapping strips one layer from each side, giving back the original extents and bytes, and
    // it counts as a second update.
    EXPECT_EQ(said([&] { EXPECT_TRUE(g.add_border(true)); }),
              (Lines{"Voxels::add_border(reverse: 1)", "  old dimensions (d x h x w): 4 x 5 x 6",
                     "  new dimensions (d x h x w): 2 x 3 x 4"}));
    EXPECT_EQ(dims(g), (std::array{4, 3, 2}));
    EXPECT_EQ(voxels_of(g), original);
    EXPECT_EQ(ref.updates, 2);

    // An extent of 2 leaves nothing inside.
    fill_grid(g, 2, 5, 5, [](std::size_t) { return 1; });
    CoutCapture quiet;
    EXPECT_TRUE(g.add_border(true));
    // A width of 2 shrinks to 0, so the unwrap still succeeds but leaves a grid of size 0.
    EXPECT_EQ(dims(g), (std::array{0, 3, 3}));
    EXPECT_EQ(g.size, 0);
}

TEST(Reshapes, RefuseExtentsNoGridCanHave)
{
    struct Case {
        std::array<int, 3> whd;
        std::function<void(Voxels&)> call;
        Lines lines;
    };
    // Worked through: a width of 1 unwraps to -1 and 0 x 0 x 0 unwraps to -2. Rows of 46342 give a
    // slice stride of 46342² = 2147580964, which is past INT_MAX. Expanding a 46341-long bar to a
    // cube needs a stride of 46341², which also does not fit. The two swaps need equal axes.
    const std::vector<Case> cases{
        {{1, 4, 4}, [](Voxels& g) { EXPECT_FALSE(g.add_border(true)); },
         {"Voxels::add_border(reverse: 1)", "  old dimensions (d x h x w): 4 x 4 x 1",
          "  new dimensions (d x h x w): 2 x 2 x -1", "  Error: invalid grid dimensions [-1 x 2 x 2]"}},
        {{0, 0, 0}, [](Voxels& g) { EXPECT_FALSE(g.add_border(true)); },
         {"Voxels::add_border(reverse: 1)", "  old dimensions (d x h x w): 0 x 0 x 0",
          "  new dimensions (d x h x w): -2 x -2 x -2", "  Error: invalid grid dimensions [-2 x -2 x -2]"}},
        // Rows of 46342 voxels would make a stride past an int (the voxel
        // array of 2 GiB is mapped, never touched).
        {{46340, 46340, 1}, [](Voxels& g) { EXPECT_FALSE(g.add_border(false)); },
         {"Voxels::add_border(reverse: 0)", "  old dimensions (d x h x w): 1 x 46340 x 46340",
          "  new dimensions (d x h x w): 3 x 46342 x 46342", "  Error: invalid grid dimensions [46342 x 46342 x 3]"}},
        {{1, 1, 46341}, [](Voxels& g) { EXPECT_EQ(g.expand(), -1); },
         {"Voxels::expand", "  new dimensions [46341 x 46341 x 46341]",
          "  Error: invalid grid dimensions [46341 x 46341 x 46341]"}},
        {{3, 2, 2}, [](Voxels& g) { EXPECT_FALSE(g.swap_yz()); },
         {"Voxels::swap_yz", "  error: the two axes differ in length"}},
        {{3, 3, 2}, [](Voxels& g) { EXPECT_FALSE(g.swap_xy()); },
         {"Voxels::swap_xy", "  error: the two axes differ in length"}},
    };
    for (const Case& t : cases) {
        Voxels g;
        // Small grids get random contents so the test can check that a refusal keeps them. The
        // 46340 x 46340 grid is only initialized and never copied into a Bytes vector.
        const bool small = std::int64_t{t.whd[0]} * t.whd[1] * t.whd[2] < 1000;
        if (small) {
            fill_random(g, t.whd[0], t.whd[1], t.whd[2], {0, 1, 2}, 7);
        } else {
            CoutCapture quiet;
            ASSERT_TRUE(g.init(t.whd[0], t.whd[1], t.whd[2], 0));
        }
        const Bytes before = small ? voxels_of(g) : Bytes{};
        const auto offsets = g.cube_offsets;
        CountingRef ref(&g);
        EXPECT_EQ(said([&] { t.call(g); }), t.lines);
        EXPECT_EQ(dims(g), t.whd);
        if (small) {
            EXPECT_EQ(voxels_of(g), before);
        }
        // A refused reshape leaves the offset tables, extents and contents as they were, and sends
        // no update.
        EXPECT_EQ(g.cube_offsets, offsets);
        EXPECT_EQ(ref.updates, 0);
    }
}

TEST(Reshapes, RefuseGridsAboveThePlatformBound)
{
    Voxels g;
    fill_grid(g, 4, 4, 4, [](std::size_t) { return 1; });
    // set_max_grid_bytes returns the previous bound, which is put back straight after the call so
    // later tests see the usual limit.
    const std::uint64_t saved = platform::set_max_grid_bytes(100);
    const Lines lines = said([&] { EXPECT_FALSE(g.add_border(false)); });
    platform::set_max_grid_bytes(saved);
    // The bordered grid would need 6³ = 216 one-byte voxels, more than the 100-byte bound, so the
    // 4 x 4 x 4 grid stays as it was.
    EXPECT_EQ(lines, (Lines{"Voxels::add_border(reverse: 0)", "  old dimensions (d x h x w): 4 x 4 x 4",
                            "  new dimensions (d x h x w): 6 x 6 x 6",
                            "  Error: grid of 216 voxels exceeds the bound of 100 bytes"}));
    EXPECT_EQ(voxels_of(g), Bytes(64, 1));
}

TEST(Values, InvertAndNoise)
{
    Voxels g;
    fill_grid(g, 4, 1, 1, [](std::size_t i) { return std::array<std::uint8_t, 4>{0, 1, 2, 255}[i]; });
    EXPECT_EQ(said([&] { g.invert(); }), Lines{"Voxels::invert"});
    // Worked through on these values: 0 and 1 trade places, and 2 and 255 trade places.
    EXPECT_EQ(voxels_of(g), (Bytes{1, 0, 255, 2}));
    EXPECT_EQ(said([&] { g.add_noise(0.5); }), Lines{"Voxels::add_noise(0.5)   DISABLED for now"});
    // add_noise only prints that it is disabled; the values stay as they were.
    EXPECT_EQ(voxels_of(g), (Bytes{1, 0, 255, 2}));
}

TEST(Downsample, CountsEachTwoByTwoByTwoBlock)
{
    struct Case {
        int threshold;
        std::uint8_t expected;
    };
    // The block at the origin holds three set voxels whatever their value (7, 200 and 1). It comes
    // out 1 when that count reaches the threshold, so thresholds 0, 1 and 3 set it and 4 and 9 do
    // not.
    for (const Case t : {Case{0, 1}, Case{1, 1}, Case{3, 1}, Case{4, 0}, Case{9, 0}}) {
        // Block (0, 0, 0) holds three set voxels of other labels, the rest is clear.
        Voxels g;
        clear_grid(g, 4, 4, 4);
        at(g, 0, 0, 0) = 7;
        at(g, 1, 1, 1) = 200;
        at(g, 0, 1, 0) = 1;
        Lines lines;
        lines = said([&] { g.downsample(t.threshold); });
        EXPECT_EQ(lines, Lines{"Voxels::downsample from 64 to 8"});
        EXPECT_EQ(dims(g), (std::array{2, 2, 2}));
        EXPECT_EQ(g.wxh, 4);
        // The offsets follow the halved extents: a slice stride of 4 and a row stride of 2.
        EXPECT_EQ(g.face_offsets, (std::array{-4, 4, -2, 2, -1, 1}));
        // A threshold of 0 or below is met even by an empty block, so every other block is 1 as
        // well.
        Bytes expected(8, t.threshold <= 0 ? 1 : 0);
        expected[0] = t.expected;
        EXPECT_EQ(voxels_of(g), expected) << "threshold " << t.threshold;
    }
}

TEST(Downsample, OddExtentsDropTheUnpairedLayer)
{
    // 5 x 3 x 3 halves to 2 x 1 x 1; set voxels only in the layers left out.
    Voxels g;
    // The set voxels lie at x = 4, y = 2 and z = 2. Those are exactly the layers left out when 5
    // halves to 2 and 3 halves to 1, so no block counts them.
    clear_grid(g, 5, 3, 3);
    at(g, 0, 0, 4) = 1;
    at(g, 0, 2, 0) = 1;
    at(g, 2, 0, 0) = 1;
    EXPECT_EQ(said([&] { g.downsample(1); }), Lines{"Voxels::downsample from 45 to 2"});
    EXPECT_EQ(dims(g), (std::array{2, 1, 1}));
    EXPECT_EQ(voxels_of(g), (Bytes{0, 0}));

    // One voxel wide: nothing is left.
    fill_grid(g, 1, 4, 4, [](std::size_t) { return 1; });
    // A width of 1 halves to 0, so the grid is empty, while the copy keeps all 16 old voxels.
    EXPECT_EQ(said([&] { g.downsample(1); }), Lines{"Voxels::downsample from 16 to 0"});
    EXPECT_EQ(g.size, 0);
    EXPECT_EQ(g.copy.size(), 16u);
}

TEST(Downsample, MovesTypesBesideTheOldValues)
{
    Voxels g;
    fill_grid(g, 2, 2, 2, [](std::size_t) { return 1; });
    attach_types(g, 1);
    const Bytes old_types = types_of(g);
    CoutCapture quiet;
    // All eight voxels are set and the threshold is 8, so the single block is 1. It gets a fresh
    // zero type, and the old types move into types_copy next to the old values.
    g.downsample(8);
    EXPECT_EQ(voxels_of(g), Bytes{1});
    EXPECT_EQ(types_of(g), Bytes{0});
    EXPECT_EQ(Bytes(g.types_copy.data(), g.types_copy.data() + g.types_copy.size()), old_types);

    // Without types the old values have none beside them.
    Voxels h;
    fill_grid(h, 2, 2, 2, [](std::size_t) { return 1; });
    // h has no types, so downsampling empties its stale types_copy instead of leaving it next to
    // the old values.
    h.types_copy = platform::HeapArray(8);
    h.downsample(1);
    EXPECT_TRUE(h.types.empty());
    EXPECT_TRUE(h.types_copy.empty());
}

TEST(Crop, ShrinksToTheBoxWithoutAnnouncing)
{
    // Width 6, height 4, depth 3; the set voxels fill (1, 2, 3) to (2, 2, 5).
    Voxels g;
    clear_grid(g, 6, 4, 3);
    for (int i = 1; i <= 2; ++i)
        for (int k = 3; k <= 5; ++k) at(g, i, 2, k) = static_cast<std::uint8_t>(10 * i + k);
    CountingRef ref(&g);
    EXPECT_EQ(said([&] { g.crop(); }),
              (Lines{"Voxels::crop", "Voxels::compute_bounding_box", "  new size: 6", "Voxels::print_filled_area",
                     "Voxels::compute_bounding_box", "  area filled: 2 x 1 x 3",
                     "  integer bounding box: [0,0,0] - [1,0,2]"}));
    EXPECT_EQ(dims(g), (std::array{3, 1, 2}));
    EXPECT_EQ(g.wxh, 3);
    // With a height of 1, the slice stride (3 * 1) equals the row stride (3), so both pairs of
    // face offsets are ±3.
    EXPECT_EQ(g.face_offsets, (std::array{-3, 3, -3, 3, -1, 1}));
    EXPECT_EQ(voxels_of(g), (Bytes{13, 14, 15, 23, 24, 25}));
    // Crop sends no update, so the ref still holds the old extents.
    EXPECT_EQ(ref.updates, 0);
    EXPECT_EQ((std::array{ref.width, ref.height, ref.depth}), (std::array{6, 4, 3}));

    // Nothing set: nothing changes.
    Voxels empty;
    clear_grid(empty, 3, 2, 2);
    // With nothing set, crop stops after the box search and prints neither a new size nor the
    // filled area.
    EXPECT_EQ(said([&] { empty.crop(); }), (Lines{"Voxels::crop", "Voxels::compute_bounding_box"}));
    EXPECT_EQ(dims(empty), (std::array{3, 2, 2}));
}

TEST(Expand, GrowsToACubeAtTheOrigin)
{
    Voxels g;
    fill_grid(g, 10, 10, 5, [](std::size_t i) { return static_cast<std::uint8_t>(i % 3); });
    const Bytes before = voxels_of(g);
    std::int64_t count = 0;
    EXPECT_EQ(said([&] { count = g.expand(); }),
              (Lines{"Voxels::expand", "  new dimensions [10 x 10 x 10]", "Voxels::compute_bounding_box"}));
    // The returned 333 is the number of nonzero voxels: of 500 values i % 3, 167 are 0.
    EXPECT_EQ(count, 333);
    EXPECT_EQ(dims(g), (std::array{10, 10, 10}));
    EXPECT_EQ(g.face_offsets[1], 100);
    const Bytes after = voxels_of(g);
    // Width and height are already 10, so the old five slices stay as the first 500 bytes and the
    // new slices are zero.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 500), before);
    EXPECT_EQ(Bytes(after.begin() + 500, after.end()), Bytes(500, 0));

    // The old rows keep their coordinates in the wider rows of the cube.
    fill_grid(g, 3, 7, 5, [](std::size_t i) { return static_cast<std::uint8_t>(i + 1); });
    CoutCapture quiet;
    EXPECT_EQ(g.expand(), 105);
    EXPECT_EQ(dims(g), (std::array{7, 7, 7}));
    // The width grows from 3 to 7. Old voxel (4, 6, 2) had index 4 * 21 + 6 * 3 + 2 = 104, so it
    // holds 105 at the same coordinates. Old (1, 0, 0) had index 21 and holds 22, and x = 3 lies
    // outside the old rows, so it is 0.
    EXPECT_EQ(at(g, 4, 6, 2), 105);
    EXPECT_EQ(at(g, 1, 0, 0), 22);
    EXPECT_EQ(at(g, 1, 0, 3), 0);
}

TEST(Swaps, ExchangeTwoAxesInPlace)
{
    Voxels g;
    clear_grid(g, 3, 3, 1);
    at(g, 0, 0, 2) = 1;
    EXPECT_EQ(said([&] { EXPECT_TRUE(g.swap_yz()); }), Lines{"Voxels::swap_yz"});
    // swap_yz exchanges the row and column coordinates, so (0, 0, 2) at index 2 moves to (0, 2, 0)
    // at index 6.
    EXPECT_EQ(voxels_of(g), (Bytes{0, 0, 0, 0, 0, 0, 1, 0, 0}));

    clear_grid(g, 3, 1, 3);
    at(g, 0, 0, 2) = 1;
    EXPECT_EQ(said([&] { EXPECT_TRUE(g.swap_xy()); }), Lines{"Voxels::swap_xy"});
    // swap_xy exchanges the slice and column coordinates, so (0, 0, 2) in the 3 x 1 x 3 grid moves
    // to (2, 0, 0), which is also index 6.
    EXPECT_EQ(voxels_of(g), (Bytes{0, 0, 0, 0, 0, 0, 1, 0, 0}));

    // Sides within one block, at and past whole blocks and tiles of 64, and
    // across several tiles with a part tile and bytes past the last whole
    // block, against the coordinate rule.
    for (const int n : {1, 7, 8, 63, 64, 65, 77, 128, 136, 150}) {
        SCOPED_TRACE(n);
        Voxels a, b;
        // a is square in width and height, as swap_yz requires, and b is square in width and
        // depth, as swap_xy requires.
        fill_random(a, n, n, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3);
        fill_random(b, n, 2, n, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4);
        const Bytes a0 = voxels_of(a), b0 = voxels_of(b);
        CoutCapture quiet;
        a.swap_yz();
        b.swap_xy();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(at(a, i, j, k), a0[static_cast<std::size_t>(a.get_index(i, k, j))])
                        << i << "," << j << "," << k;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(at(b, i, j, k), b0[static_cast<std::size_t>(b.get_index(k, j, i))])
                        << i << "," << j << "," << k;
    }
}

TEST(Reshapes, ShapeChangesKeepTypesAndCopiesInBounds)
{
    // One grid through every shape change with a types array attached, then
    // everything that walks the values, the types and the copies; thin and
    // flat grids too, where a step may shrink the grid to nothing.
    const std::array<std::array<int, 3>, 5> shapes{{{6, 5, 4}, {1, 1, 9}, {9, 1, 1}, {1, 7, 1}, {2, 3, 17}}};
    unsigned seed = 11;
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2]);
        Voxels g;
        fill_random(g, s[0], s[1], s[2], {0, 0, 1, 2, 3, 200}, seed++);
        attach_types(g, 1);
        CountingRef ref(&g);
        g.make_copy();
        auto check = [&](const char* step) {
            SCOPED_TRACE(step);
            // These invariants must hold after each step: types exactly cover the grid, the voxel
            // array may be longer than the grid but never shorter, and the last cube offset is the
            // far corner wxh + width + 1. The operations that follow then walk the reshaped grid
            // and its buffers.
            EXPECT_EQ(g.types.size(), static_cast<std::size_t>(g.size));
            EXPECT_GE(g.voxels.size(), static_cast<std::size_t>(g.size));
            EXPECT_EQ(g.wxh, g.width * g.height);
            EXPECT_EQ(g.cube_offsets[26], g.wxh + g.width + 1);
            std::ostringstream os;
            os << g;
            g.print_slices();
            g.compute_bounding_box();
            g.make_copy();
            g.swap_copy();
            g.and_with_copy();
            g.dilate();
        };
        CoutCapture quiet;
        ASSERT_TRUE(g.add_border(false));
        // Wrapping gives the grid fresh zero types at the new size.
        EXPECT_EQ(types_of(g), Bytes(static_cast<std::size_t>(g.size), 0));
        check("add_border");
        // New distinct types are attached so later steps have nonzero types to move.
        attach_types(g, 2);
        g.crop();
        check("crop");
        g.expand();
        check("expand");
        g.downsample(1);
        check("downsample");
        // expand makes a cube, and halving a cube keeps all extents equal, so both swaps find
        // equal axes and succeed.
        EXPECT_TRUE(g.swap_yz());
        EXPECT_TRUE(g.swap_xy());
        check("swaps");
        const bool unwrapped = g.add_border(true);
        check("add_border reverse");
        g.swap_copy();
        g.and_with_copy();
        check("copies");
        // Only the two add_border calls send updates, so the count is 2, or 1 when the unwrap is
        // refused because an extent had shrunk below 2.
        EXPECT_EQ(ref.updates, unwrapped ? 2 : 1);
    }
}
