#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/VoxelRef.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;
using testing_support::CountingRef;

namespace {

using Bytes = std::vector<unsigned char>;

// A one-row grid holding values, made quietly.
void make_row(Voxels& g, const Bytes& values)
{
    CoutCapture quiet;
    g.init(static_cast<int>(values.size()), 1, 1, 0);
    for (std::size_t i = 0; i < values.size(); ++i) g.voxels[i] = values[i];
}

Bytes contents(const Voxels& g)
{
    return Bytes(g.voxels.data(), g.voxels.data() + g.size);
}

} // namespace

TEST(Merge, OverlapRuleVoxelByVoxel)
{
    Voxels a, b;
    make_row(a, {0, 0, 5, 5, 200});
    make_row(b, {0, 7, 0, 7, 200});
    CountingRef ref(&a);
    CoutCapture out;
    a.merge(b, 1);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"Voxels::merge"});
    EXPECT_EQ(contents(a), (Bytes{0, 7, 5, 1, 1}));
    EXPECT_EQ(contents(b), (Bytes{0, 7, 0, 7, 200})); // the other grid is only read
    EXPECT_EQ(ref.updates, 0);                         // merging announces nothing

    make_row(a, {0, 0, 5, 5});
    a.merge(b, 0); // an overlap value of 0 clears voxels set in both
    EXPECT_EQ(contents(a), (Bytes{0, 7, 5, 0}));
}

// Long random grids: every block and tail of the vectorised passes agrees
// with the rule applied one voxel at a time.
TEST(Merge, LongGridsMatchTheVoxelRule)
{
    std::mt19937 rng(7);
    for (int n : {1, 63, 64, 65, 1000, 4099}) {
        Bytes va(n), vb(n);
        for (int i = 0; i < n; ++i) {
            // Sparse stretches and dense ones, so blocks are skipped and merged.
            const bool dense = (i / 128) % 2 == 1;
            va[i] = (dense || rng() % 8 == 0) ? rng() % 4 : 0;
            vb[i] = (dense || rng() % 8 == 0) ? rng() % 4 : 0;
        }
        Bytes merged(n), mapped(n);
        const std::map<int, int> map1{{1, 11}, {2, 12}, {3, 13}}, map2{{1, 21}, {2, 22}, {3, 23}};
        for (int i = 0; i < n; ++i) {
            merged[i] = va[i] == 0 ? vb[i] : (vb[i] ? 9 : va[i]);
            mapped[i] = va[i] == 0 ? (vb[i] ? map2.at(vb[i]) : 0) : (vb[i] ? 9 : map1.at(va[i]));
        }
        Voxels a, b;
        make_row(b, vb);
        CoutCapture quiet;
        make_row(a, va);
        a.merge(b, 9);
        EXPECT_EQ(contents(a), merged) << n;
        make_row(a, va);
        EXPECT_TRUE(a.merge_with_maps(b, 9, map1, map2));
        EXPECT_EQ(contents(a), mapped) << n;
    }
}

// Where one model is clear for whole blocks of the passes, the other's
// voxels still come through: set ones at block starts, ends and inside.
TEST(Merge, StretchesWhereOneModelIsClearKeepTheOthersVoxels)
{
    const int n = 1000;
    const int set_at[] = {1, 100, 255, 256, 257, 511, 640, 999};
    const std::map<int, int> map1{{3, 13}}, map2{{3, 23}};
    for (const bool first_clear : {true, false}) {
        SCOPED_TRACE(first_clear ? "first model clear" : "second model clear");
        Bytes va(n, 0), vb(n, 0);
        Bytes& set = first_clear ? vb : va;
        for (const int i : set_at) set[static_cast<std::size_t>(i)] = 3;
        Bytes merged = set, mapped(n, 0);
        for (const int i : set_at) mapped[static_cast<std::size_t>(i)] = first_clear ? 23 : 13;
        Voxels a, b;
        make_row(b, vb);
        CoutCapture quiet;
        make_row(a, va);
        a.merge(b, 9);
        EXPECT_EQ(contents(a), merged);
        make_row(a, va);
        EXPECT_TRUE(a.merge_with_maps(b, 9, map1, map2));
        EXPECT_EQ(contents(a), mapped);
    }
}

// Every byte value, 255 included, is looked up in its model's map.
TEST(MergeWithMaps, EveryByteValueIsLookedUp)
{
    Bytes every(256);
    for (int v = 0; v < 256; ++v) every[static_cast<std::size_t>(v)] = static_cast<unsigned char>(v);
    std::map<int, int> map1, map2;
    Bytes mapped1(256, 0), mapped2(256, 0);
    for (int v = 1; v < 256; ++v) {
        map1[v] = 256 - v;
        map2[v] = v ^ 0x55;
        mapped1[static_cast<std::size_t>(v)] = static_cast<unsigned char>(256 - v);
        mapped2[static_cast<std::size_t>(v)] = static_cast<unsigned char>(v ^ 0x55);
    }
    const Bytes clear(256, 0);
    Voxels a, b;
    CoutCapture out;
    make_row(a, every);
    make_row(b, clear);
    EXPECT_TRUE(a.merge_with_maps(b, 9, map1, map2));
    EXPECT_EQ(contents(a), mapped1);
    make_row(a, clear);
    make_row(b, every);
    EXPECT_TRUE(a.merge_with_maps(b, 9, map1, map2));
    EXPECT_EQ(contents(a), mapped2);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"Voxels::merge_with_maps", "Voxels::merge_with_maps"}));
}

TEST(MergeWithMaps, MapsValuesSetInOneModelOnly)
{
    const std::map<int, int> map1{{1, 2}}, map2{{1, 3}};
    Voxels a, b;
    make_row(a, {1, 0, 1, 0});
    make_row(b, {0, 1, 1, 0});
    CoutCapture out;
    EXPECT_TRUE(a.merge_with_maps(b, 9, map1, map2));
    EXPECT_EQ(out.lines(), std::vector<std::string>{"Voxels::merge_with_maps"});
    EXPECT_EQ(contents(a), (Bytes{2, 3, 9, 0}));
}

TEST(MergeWithMaps, StoresTheLowEightBitsAndNeverMapsTheOverlap)
{
    const std::map<int, int> map1{{1, 300}, {2, 256}, {3, -1}}, map2{{4, 511}};
    Voxels a, b;
    make_row(a, {1, 2, 3, 0, 77});
    make_row(b, {0, 0, 0, 4, 88}); // 77 and 88 are in no map: set in both, they take the overlap
    CoutCapture quiet;
    EXPECT_TRUE(a.merge_with_maps(b, 5, map1, map2));
    EXPECT_EQ(contents(a), (Bytes{44, 0, 255, 255, 5}));
}

// A value missing from its map stops the merge at that voxel: earlier voxels
// are merged, it and every later one keep the first model's value, and the
// caller learns of it.
TEST(MergeWithMaps, StopsAtTheFirstMissingValue)
{
    struct Case {
        const char* name;
        std::map<int, int> map1, map2;
        std::size_t stop;
        const char* line;
    };
    // Models 200 voxels long (several blocks), first model's 2 at 130, a second-model-only 5 at 150.
    Bytes va(200, 0), vb(200, 0);
    for (int i = 0; i < 200; i += 3) va[i] = 1;
    for (int i = 1; i < 200; i += 3) vb[i] = 1;
    va[130] = 2;
    vb[130] = 0;
    vb[150] = 5;
    va[150] = 0;
    const Case cases[] = {
        {"1st", {{1, 7}}, {{1, 8}, {5, 9}}, 130, "Error: found a value in the 1st model that is not in the mapping: 2"},
        {"2nd", {{1, 7}, {2, 6}}, {{1, 8}}, 150, "Error: found a value in the 2nd model that is not in the mapping: 5"},
        {"empty map2", {{1, 7}, {2, 6}}, {}, 1, "Error: found a value in the 2nd model that is not in the mapping: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels a, b;
        make_row(a, va);
        make_row(b, vb);
        CoutCapture out;
        EXPECT_FALSE(a.merge_with_maps(b, 4, c.map1, c.map2));
        EXPECT_EQ(out.lines(), (std::vector<std::string>{"Voxels::merge_with_maps", c.line}));
        const Bytes got = contents(a);
        for (std::size_t i = 0; i < 200; ++i) {
            int want = va[i];
            if (i < c.stop && va[i] != 0) want = c.map1.at(va[i]);
            if (i < c.stop && va[i] == 0 && vb[i] != 0) want = c.map2.at(vb[i]);
            EXPECT_EQ(got[i], want) << i;
        }
    }
}

namespace {

// Grids for the removal: extents, then the value of each voxel from its coordinates.
void make_grid(Voxels& g, int w, int h, int d, const std::function<int(int, int, int)>& value)
{
    CoutCapture quiet;
    g.init(w, h, d, 0);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < w; ++k) g.voxels[g.get_index(i, j, k)] = static_cast<unsigned char>(value(i, j, k));
}

bool on_layer(int x, int extent)
{
    return x == 0 || x == extent - 1;
}

} // namespace

TEST(RemoveInternalVoxels, SolidCubesAndShells)
{
    struct Case {
        const char* name;
        int w, h, d;
        std::function<int(int, int, int)> value;
        std::function<bool(int, int, int)> cleared;
        std::vector<std::string> lines;
    };
    const auto solid = [](int, int, int) { return 3; };
    const auto inner = [](int n) { return [n](int i, int j, int k) { return !on_layer(i, n) && !on_layer(j, n) && !on_layer(k, n); }; };
    const auto none = [](int, int, int) { return false; };
    const Case cases[] = {
        {"solid 3", 3, 3, 3, solid, inner(3), {"Voxels::remove_internal_voxels, size 27", "  removing 1 voxels"}},
        // The decisions do not see each other's clearing: all 27 inner voxels go.
        {"solid 5", 5, 5, 5, solid, inner(5), {"Voxels::remove_internal_voxels, size 125", "  removing 27 voxels"}},
        {"depth 2", 4, 4, 2, solid, none, {"Voxels::remove_internal_voxels, size 32", "  removing 0 voxels"}},
        {"width 2", 2, 5, 5, solid, none, {"Voxels::remove_internal_voxels, size 50", "  removing 0 voxels"}},
        {"empty", 0, 0, 0, solid, none, {"Voxels::remove_internal_voxels, size 0", "  removing 0 voxels"}},
        {"hollow shell", 5, 5, 5,
         [](int i, int j, int k) { return (on_layer(i, 5) || on_layer(j, 5) || on_layer(k, 5)) ? 8 : 0; }, none,
         {"Voxels::remove_internal_voxels, size 125", "  removing 0 voxels"}},
        // A clear centre keeps its six face neighbours; the other 20 inner voxels go.
        {"hollow centre", 5, 5, 5, [](int i, int j, int k) { return (i == 2 && j == 2 && k == 2) ? 0 : 1 + k; },
         [](int i, int j, int k) {
             const int di = std::abs(i - 2), dj = std::abs(j - 2), dk = std::abs(k - 2);
             return di <= 1 && dj <= 1 && dk <= 1 && di + dj + dk > 1;
         },
         {"Voxels::remove_internal_voxels, size 125", "  removing 20 voxels"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        make_grid(g, c.w, c.h, c.d, c.value);
        CountingRef ref(&g);
        CoutCapture out;
        g.remove_internal_voxels();
        EXPECT_EQ(out.lines(), c.lines);
        EXPECT_EQ(ref.updates, 0);
        for (int i = 0; i < c.d; ++i)
            for (int j = 0; j < c.h; ++j)
                for (int k = 0; k < c.w; ++k)
                    EXPECT_EQ(g.voxels[g.get_index(i, j, k)], c.cleared(i, j, k) ? 0 : c.value(i, j, k))
                        << i << " " << j << " " << k;
    }
}

// Dense random labels: the clearing, which keeps its decisions as bits until
// no later decision reads the voxel, decides exactly what a check of each
// voxel against the untouched grid decides. The shapes put row ends anywhere
// in the packed bits: thin grids with one inner voxel per row, wide rows of
// more than 64 inner voxels, deep stacks. In one grid every third slice is a
// checkerboard, which loses nothing but still decides for the slice after it.
TEST(RemoveInternalVoxels, DecidesOnTheGridAsItWasBefore)
{
    std::mt19937 rng(11);
    const std::array<int, 3> shapes[] = {
        {7, 5, 6},   {3, 9, 4},  {33, 3, 5},  {9, 8, 10}, {3, 200, 5}, {3, 3, 300},
        {66, 3, 3},  {67, 4, 3}, {130, 5, 4}, {1000, 3, 3}, {5, 70, 4}, {203, 17, 6},
    };
    for (auto [w, h, d] : shapes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " x " << d);
        Voxels g;
        const bool checkered = d == 10;
        const bool solid = w == 203;
        make_grid(g, w, h, d, [&](int i, int j, int k) {
            if (checkered && i % 3 == 2) return (j + k) % 2 == 0 ? 0 : 5;
            if (solid) return 9;
            return rng() % 6 == 0 ? 0 : 1 + static_cast<int>(rng() % 200);
        });
        const Bytes before = contents(g);
        Bytes want = before;
        int removed = 0;
        for (int i = 1; i < d - 1; ++i)
            for (int j = 1; j < h - 1; ++j)
                for (int k = 1; k < w - 1; ++k) {
                    const std::int64_t at = g.get_index(i, j, k);
                    bool all = before[at] != 0;
                    for (int off : g.face_offsets) all = all && before[at + off] != 0;
                    if (all) {
                        want[at] = 0;
                        ++removed;
                    }
                }
        ASSERT_GT(removed, 0);
        CoutCapture out;
        g.remove_internal_voxels();
        EXPECT_EQ(out.lines().at(1), "  removing " + std::to_string(removed) + " voxels");
        EXPECT_EQ(contents(g), want);
    }
}
