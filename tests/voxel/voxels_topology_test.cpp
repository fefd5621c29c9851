/*
 * Checks the grid's neighbourhood verdicts (neighbour counts, simple points, background
 * components, ring and octant counts) and its whole-grid passes against Reference, which works
 * each verdict out again from raw voxel values and the shared adjacency tables. A cube position p
 * indexes a 3 x 3 x 3 neighbourhood, with p / 9 as the row step, p / 3 % 3 as the slice step and p
 * % 3 as the fastest step, and 13 as the centre. Passes are checked two ways: through their
 * printed lines, which lines_of captures, and through the types array they fill. Fixed random
 * seeds make every run the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;
using testing_support::fill_grid;

namespace {

using Block = std::array<bool, 27>;

// The six positions one step from centre 13 along a single axis are 13 ± 1, 13 ± 3 and 13 ± 9;
// faces_joined tries them in this order.
constexpr std::array<int, 6> face_list{4, 10, 12, 14, 16, 22};

// The tests as the rules state them, on a grid's values: offsets from the
// extents, a neighbour outside the array or at offset 0 (other than the
// voxel itself) clear, floods over the tables with a stack of positions.
struct Reference {
    // wxh is multiplied in 64 bits so width * height cannot overflow int; v points at the grid's
    // voxel storage, so later writes to g.voxels show through without making a new Reference,
    // which the random test relies on.
    Reference(const Voxels& g) : width(g.width), wxh(std::int64_t{g.width} * g.height), size(g.size), v(g.voxels.data()) {}

    bool read(std::int64_t n, std::int64_t offset, bool self = false) const
    {
        // Offset 0 arises when a thin grid collapses a step, e.g. width 1 makes -w + 1 zero; that
        // neighbour would be the voxel itself, so it is read clear.
        if (offset == 0 && !self) return false;
        const std::int64_t m = n + offset;
        // Any non-zero value counts as set; rows and slices are not checked, so a read past a row
        // end lands on the next row's voxel.
        return m >= 0 && m < size && v[m] != 0;
    }

    Block block(std::int64_t n) const
    {
        Block b{};
        for (int p = 0; p < 27; ++p) {
            const int a = p / 9, s = p / 3 % 3, c = p % 3;
            // Example: p = 5 gives a = 0, s = 1, c = 2 and offset -width + 1; only p == 13 reads
            // the voxel itself.
            b[p] = read(n, (s - 1) * wxh + (a - 1) * std::int64_t{width} + (c - 1), p == 13);
        }
        return b;
    }

    int count(std::int64_t n) const
    {
        const Block b = block(n);
        int k = 0;
        // The centre is left out, so the result lies in 0..26.
        for (int p = 0; p < 27; ++p) k += p != 13 && b[p];
        return k;
    }

    template <std::size_t N>
    static Block flood(const Block& domain, int start, const std::array<std::array<int, N>, 27>& rows)
    {
        Block reached{};
        // A position is marked when it is pushed, so it is pushed at most once and 27 slots always
        // hold the stack.
        std::array<int, 27> stack{start};
        std::size_t top = 1;
        reached[start] = true;
        while (top > 0) {
            const int p = stack[--top];
            // Entries below 0 are padding at the end of a table row and are skipped.
            for (int q : rows[p])
                if (q >= 0 && domain[q] && !reached[q]) {
                    reached[q] = true;
                    stack[top++] = q;
                }
        }
        return reached;
    }

    // Clear positions reached from the first clear face; -1 when every face is set.
    template <std::size_t N>
    static int faces_joined(const Block& b, const std::array<std::array<int, N>, 27>& rows)
    {
        Block clear{};
        for (int p = 0; p < 27; ++p) clear[p] = !b[p];
        for (int f : face_list)
            if (clear[f]) {
                // The flood runs only through clear positions; no table row lists 13, so the
                // centre never carries a path.
                const Block reached = flood(clear, f, rows);
                for (int g : face_list)
                    if (clear[g] && !reached[g]) return 0;
                return 1;
            }
        return -1;
    }

    int background(std::int64_t n) const
    {
        // This is 6-adjacency restricted to the 18-neighbourhood, with corners excluded, so faces
        // joined only through a corner count as split, as the corner-path case checks.
        const int joined = faces_joined(block(n), Voxels::adjacent6_n18);
        // The flood result maps to a component count: no clear face gives 0, one joined group
        // gives 1, split faces give 2 (standing for two or more).
        return joined < 0 ? 0 : joined == 1 ? 1 : 2;
    }

    // The set neighbours must form one 26-connected group, and the clear faces must be 6-joined
    // inside the 26-neighbourhood or absent.
    int simple(std::int64_t n) const
    {
        const Block b = block(n);
        int first = -1;
        for (int p = 0; p < 27 && first < 0; ++p)
            if (p != 13 && b[p]) first = p;
        // With no set neighbour the voxel is not simple, so an isolated voxel gives 0.
        if (first < 0) return 0;
        Block set = b;
        // Without this, a set centre, which no table row reaches, would count as an unreached set
        // position and make every such voxel non-simple.
        set[13] = false;
        const Block reached = flood(set, first, Voxels::adjacent26);
        for (int p = 0; p < 27; ++p)
            if (set[p] && !reached[p]) return 0;
        // -1, meaning every face is set, counts as joined; that is why "all 26" is simple.
        return faces_joined(b, Voxels::adjacent6) != 0 ? 1 : 0;
    }

    int ring(int plane, std::int64_t n) const
    {
        const std::int64_t w = width, s = wxh;
        // Plane 0 holds the slice fixed (steps of w and 1), plane 1 the fastest index (steps of s
        // and w), and plane 2 the row (steps of s and 1); each lists its eight offsets in order
        // round the ring.
        const std::array<std::array<std::int64_t, 8>, 3> rings{{{-w - 1, -1, w - 1, w, w + 1, 1, -w + 1, -w},
                                                                {-s - w, -s, -s + w, w, s + w, s, s - w, -w},
                                                                {-s - 1, -s, -s + 1, 1, s + 1, s, s - 1, -1}}};
        int k = 0;
        for (std::int64_t off : rings[plane]) k += read(n, off);
        return k;
    }

    int octant(int o, std::int64_t n) const
    {
        const std::int64_t w = width, s = wxh;
        // Face offsets come in pairs: 0/1 for the slice, 2/3 for the row, 4/5 for the fastest
        // axis. Each octant row takes one from each pair, e.g. octant 6 is {1, 3, 5}, that is s, w
        // and 1.
        const std::array<std::int64_t, 6> face{-s, s, -w, w, -1, 1};
        static constexpr int rows[8][3] = {{0, 2, 4}, {0, 2, 5}, {1, 2, 5}, {1, 2, 4},
                                           {0, 3, 4}, {0, 3, 5}, {1, 3, 5}, {1, 3, 4}};
        int k = 0;
        for (int f : rows[o]) k += read(n, face[f]);
        return k;
    }

    int width;
    std::int64_t wxh, size;
    const unsigned char* v;
};

// A 3 x 3 x 3 grid whose voxel p (storage order) is set when listed, plus the centre.
void block_grid(Voxels& g, const std::vector<int>& set, bool centre = true)
{
    fill_grid(g, 3, 3, 3, [&](std::size_t i) {
        // The bool-or-count is 0 or 1, so a duplicate in set still stores 1.
        return static_cast<std::uint8_t>((centre && i == 13) || std::count(set.begin(), set.end(), int(i)));
    });
}

// Storage index of cube position p in a 3 x 3 x 3 grid centred on index 13.
int storage_of(int p)
{
    // Converts the test's cube layout, where p / 9 is the row, into storage order, where the slice
    // comes first: faces 4 and 10 swap, 16 and 22 swap, and 12 and 14 stay.
    return 13 + (p / 3 % 3 - 1) * 9 + (p / 9 - 1) * 3 + (p % 3 - 1);
}

std::vector<std::string> lines_of(auto&& run)
{
    // Capture lasts only while run executes, so lines printed by setup outside it are not
    // returned.
    CoutCapture out;
    run();
    return out.lines();
}

} // namespace

TEST(TopologyTables, FollowTheirRules)
{
    // The order must match too, since floods start from the first clear face.
    EXPECT_EQ(Voxels::face_positions, face_list);
    for (int p = 0; p < 27; ++p) {
        std::vector<int> all, face, face18;
        for (int q = 0; q < 27; ++q) {
            // Row 13 is empty and 13 appears in no row, so no flood passes through the centre.
            if (q == p || q == 13 || p == 13) continue;
            int steps = 0;
            // steps is the city-block distance over the three base-3 digits; 1 means the two
            // positions share a face.
            for (int w : {9, 3, 1}) steps += std::abs(q / w % 3 - p / w % 3);
            // Corners have no digit equal to 1: 0, 2, 6, 8, 18, 20, 24 and 26.
            auto corner = [](int x) { return x / 9 != 1 && x / 3 % 3 != 1 && x % 3 != 1; };
            if (Voxels::cube_positions_adjacent(p, q)) all.push_back(q);
            if (steps == 1) face.push_back(q);
            if (steps == 1 && !corner(p) && !corner(q)) face18.push_back(q);
        }
        auto row = [](const auto& r) {
            std::vector<int> v;
            for (std::size_t i = 0; i < r.size(); ++i) {
                // Rows are padded with -1 after their last entry, and the padding must run to the
                // end with no entry after it.
                if (r[i] < 0) {
                    for (std::size_t j = i; j < r.size(); ++j) EXPECT_EQ(r[j], -1);
                    break;
                }
                v.push_back(r[i]);
            }
            return v;
        };
        EXPECT_EQ(row(Voxels::adjacent26[p]), all) << p;
        EXPECT_EQ(row(Voxels::adjacent6[p]), face) << p;
        EXPECT_EQ(row(Voxels::adjacent6_n18[p]), face18) << p;
    }
    // Row lengths of the 26-table: corner 6, edge 10, face 16.
    EXPECT_EQ(Voxels::adjacent26[0][5], 12);
    EXPECT_EQ(Voxels::adjacent26[0][6], -1);
    EXPECT_EQ(Voxels::adjacent26[1][9], 14);
    EXPECT_EQ(Voxels::adjacent26[1][10], -1);
    EXPECT_EQ(Voxels::adjacent26[4][15], 17);
    EXPECT_EQ(Voxels::adjacent6[4], (std::array{1, 3, 5, 7}));
    EXPECT_EQ(Voxels::adjacent6[0], (std::array{1, 3, 9, -1}));
    // Edge 1 has face neighbours 0, 2, 4 and 10; corners 0 and 2 drop out.
    EXPECT_EQ(Voxels::adjacent6_n18[1], (std::array{4, 10, -1, -1}));
    EXPECT_EQ(Voxels::adjacent6_n18[0], (std::array{-1, -1, -1, -1}));
    EXPECT_EQ(Voxels::adjacent26[13], (std::array<int, 16>{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Voxels::octant_faces[0], (std::array{0, 2, 4}));
    EXPECT_EQ(Voxels::octant_faces[6], (std::array{1, 3, 5}));
    EXPECT_EQ(Voxels::octant_faces[7], (std::array{1, 3, 4}));
}

// The verdicts and feature types on chosen neighbourhoods of a 3 x 3 x 3 grid.
TEST(Topology, VerdictsOnChosenNeighbourhoods)
{
    std::vector<int> all;
    for (int p = 0; p < 27; ++p)
        if (p != 13) all.push_back(p);
    std::vector<int> but_corner_path;  // clear faces 4 and 10, joined only through corner 0
    for (int p : all)
        if (p != 0 && p != 3 && p != 4 && p != 9 && p != 10) but_corner_path.push_back(p);
    struct Case {
        const char* name;
        std::vector<int> set;  // cube positions set around the set centre
        // feature is the type the features pass writes for the centre: 2 for one neighbour, 3 for
        // more than two, 4 otherwise. In these cases end_point is 1 exactly when count is at most
        // 1.
        int count, end_point, isolated, simple, simple_non_end, background, feature;
    };
    const Case cases[] = {
        {"no neighbour", {}, 0, 1, 1, 0, 0, 1, 4},
        {"one face neighbour", {14}, 1, 1, 0, 1, 0, 1, 2},
        {"one corner neighbour", {26}, 1, 1, 0, 1, 0, 1, 2},
        {"two opposite faces", {4, 22}, 2, 0, 0, 0, 0, 1, 4},
        {"two touching neighbours", {4, 5}, 2, 0, 0, 1, 1, 1, 4},
        {"three in a row", {3, 4, 5}, 3, 0, 0, 1, 1, 1, 3},
        {"all 26", all, 26, 0, 0, 1, 1, 0, 3},
        {"faces joined through a corner", but_corner_path, 21, 0, 0, 1, 1, 2, 3},
        {"a slab through the centre", {9, 10, 11, 12, 14, 15, 16, 17}, 8, 0, 0, 0, 0, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voxels g;
        std::vector<int> stored;
        // Cases list cube positions, while block_grid takes storage indices.
        for (int p : c.set) stored.push_back(storage_of(p));
        block_grid(g, stored);
        EXPECT_EQ(g.count_neighbours(13), c.count);
        EXPECT_EQ(g.is_end_point(13), c.end_point);
        EXPECT_EQ(g.is_isolated(13), c.isolated);
        EXPECT_EQ(g.is_simple(13), c.simple);
        EXPECT_EQ(g.is_simple_non_end(13), c.simple_non_end);
        EXPECT_EQ(g.background_components(13), c.background);
        // The pass writes types only when the array covers the grid, so it is sized to 27 first.
        g.types = platform::HeapArray(27);
        (void)lines_of([&] { g.find_feature_points(); });
        EXPECT_EQ(g.types[13], c.feature);
    }
}

// Random neighbourhoods of every density against the rules worked out over the tables.
TEST(Topology, RandomNeighbourhoodsMatchTheRules)
{
    // A fixed seed lets a failing round number be replayed.
    std::mt19937 rng(11);
    Voxels g;
    fill_grid(g, 3, 3, 3, [](std::size_t) { return 0; });
    const Reference ref(g);
    for (int round = 0; round < 20000; ++round) {
        // A density from 0 to 100 percent each round covers everything from empty to full
        // neighbourhoods.
        const unsigned density = rng() % 101;
        // Values from 1 to 255 are stored, not just 1, so any non-zero value must count as set.
        for (int i = 0; i < 27; ++i) g.voxels[i] = rng() % 100 < density ? static_cast<unsigned char>(1 + rng() % 255) : 0;
        // Odd rounds force the centre set; even rounds leave it to chance, so the verdicts are
        // also checked with the centre clear.
        if (round % 2) g.voxels[13] = 1;
        ASSERT_EQ(g.is_simple(13), ref.simple(13)) << round;
        ASSERT_EQ(g.background_components(13), ref.background(13)) << round;
        ASSERT_EQ(g.count_neighbours(13), ref.count(13)) << round;
        ASSERT_EQ(g.is_simple_non_end(13), ref.simple(13) && ref.count(13) > 1) << round;
    }
}

// Every voxel of grids of many shapes, thin ones included, where linear reads
// cross row and slice ends and table offsets collapse to 0.
TEST(Topology, EveryVoxelOfThinAndOrdinaryGridsMatchesTheRules)
{
    struct Shape {
        int w, h, d;
    };
    // 1-wide shapes make offsets such as -w + 1, or -s + w when the height is 1, collapse to 0,
    // and make linear reads wrap across rows and slices.
    const Shape shapes[] = {{1, 1, 1}, {1, 1, 9}, {9, 1, 1}, {1, 9, 1}, {1, 6, 5}, {7, 1, 4}, {5, 4, 1},
                            {2, 2, 2}, {3, 3, 3}, {6, 5, 4}, {12, 10, 9}, {2, 7, 3}};
    std::mt19937 rng(5);
    for (const Shape& s : shapes)
        for (unsigned density : {0u, 15u, 50u, 85u, 100u}) {
            SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " x " + std::to_string(s.d) + " at " +
                         std::to_string(density) + "%");
            Voxels g;
            fill_grid(g, s.w, s.h, s.d, [&](std::size_t) { return rng() % 100 < density ? 7 : 0; });
            const Reference ref(g);
            // These tallies cover set voxels only, to match the totals the passes print.
            std::int64_t ends = 0, junctions = 0, simple = 0;
            for (std::int64_t n = 0; n < g.size; ++n) {
                ASSERT_EQ(g.count_neighbours(n), ref.count(n)) << n;
                ASSERT_EQ(g.is_simple(n), ref.simple(n)) << n;
                ASSERT_EQ(g.background_components(n), ref.background(n)) << n;
                for (int plane = 0; plane < 3; ++plane) ASSERT_EQ(g.count_ring(plane, n), ref.ring(plane, n)) << n;
                for (int o = 0; o < 8; ++o) ASSERT_EQ(g.count_octant(o, n), ref.octant(o, n)) << n;
                if (g.voxels[n]) {
                    ends += ref.count(n) == 1;
                    junctions += ref.count(n) > 2;
                    simple += ref.simple(n);
                }
            }

            g.types = platform::HeapArray(static_cast<std::size_t>(g.size));
            // 0xEE marks untouched entries, since the features pass must write only set voxels.
            std::fill_n(g.types.data(), g.size, 0xEE);
            EXPECT_EQ(lines_of([&] { g.find_feature_points(); }),
                      (std::vector<std::string>{"Voxels::find_feature_points",
                                                "  found " + std::to_string(ends) + " extremal and " +
                                                    std::to_string(junctions) + " junction points"}));
            for (std::int64_t n = 0; n < g.size; ++n) {
                const int c = ref.count(n);
                // Set voxels get 2 for one neighbour, 3 for more than two, and 4 for none or two;
                // clear voxels keep 0xEE.
                ASSERT_EQ(g.types[n], !g.voxels[n] ? 0xEE : c == 1 ? 2 : c > 2 ? 3 : 4) << n;
            }

            EXPECT_EQ(lines_of([&] { g.mark_all_simple(); }),
                      (std::vector<std::string>{"Voxels::mark_all_simple", "  marked " + std::to_string(simple) + " voxels"}));
            for (std::int64_t n = 0; n < g.size; ++n)
                ASSERT_EQ(g.types[n], !g.voxels[n] ? 0 : ref.simple(n) ? 10 : 1) << n;
        }
}

TEST(Topology, OneVoxelGrid)
{
    Voxels g;
    // Any non-zero value, here 200, is a set voxel.
    fill_grid(g, 1, 1, 1, [](std::size_t) { return 200; });
    EXPECT_EQ(g.count_neighbours(0), 0);
    EXPECT_EQ(g.is_isolated(0), 1);
    EXPECT_EQ(g.is_end_point(0), 1);
    EXPECT_EQ(g.is_simple(0), 0);
    std::int64_t seed = 0;
    EXPECT_EQ(lines_of([&] { seed = g.find_seed(); }), std::vector<std::string>{"Voxels::find_seed, returning 0"});
    EXPECT_EQ(seed, 0);
    g.types = platform::HeapArray(1);
    EXPECT_EQ(lines_of([&] { g.find_feature_points(); }),
              (std::vector<std::string>{"Voxels::find_feature_points", "  found 0 extremal and 0 junction points"}));
    EXPECT_EQ(g.types[0], 4);
    EXPECT_EQ(lines_of([&] { g.mark_all_simple(); }),
              (std::vector<std::string>{"Voxels::mark_all_simple", "  marked 0 voxels"}));
    EXPECT_EQ(g.types[0], 1);
}

// A features pass on shapes well inside a grid: a line's ends, its middle, a branch.
TEST(Topology, FeatureTypesOfALineWithABranch)
{
    Voxels g;
    fill_grid(g, 9, 9, 9, [](std::size_t) { return 0; });
    for (int k = 1; k <= 7; ++k) g.voxels[g.get_index(4, 4, k)] = 1;  // a line along the fastest axis
    g.voxels[g.get_index(4, 5, 4)] = 1;                               // a branch off its middle
    g.voxels[g.get_index(4, 6, 4)] = 1;
    g.voxels[g.get_index(1, 1, 1)] = 1;                               // and an isolated voxel
    g.types = platform::HeapArray(static_cast<std::size_t>(g.size));
    EXPECT_EQ(lines_of([&] { g.find_feature_points(); }),
              (std::vector<std::string>{"Voxels::find_feature_points", "  found 3 extremal and 4 junction points"}));
    // (4,4,3), (4,4,4) and (4,4,5) each touch two line voxels and (4,5,4), giving count 3 and type
    // 3. (4,5,4) touches those three and (4,6,4), giving count 4 and type 3. (4,4,1), (4,4,7) and
    // (4,6,4) have one neighbour each, giving type 2. (4,4,2) and (4,4,6) have two, and the
    // isolated voxel has none, giving type 4. That makes 3 extremal and 4 junction points.
    const std::pair<std::int64_t, int> expected[] = {
        {g.get_index(4, 4, 1), 2}, {g.get_index(4, 4, 2), 4}, {g.get_index(4, 4, 3), 3}, {g.get_index(4, 4, 4), 3},
        {g.get_index(4, 4, 5), 3}, {g.get_index(4, 4, 6), 4}, {g.get_index(4, 4, 7), 2}, {g.get_index(4, 5, 4), 3},
        {g.get_index(4, 6, 4), 2}, {g.get_index(1, 1, 1), 4}, {g.get_index(0, 0, 0), 0}};
    for (const auto& [index, type] : expected) EXPECT_EQ(g.types[index], type) << index;
}

TEST(Topology, EmptyGridPasses)
{
    Voxels g;
    g.types = platform::HeapArray(4);
    EXPECT_EQ(lines_of([&] { g.find_feature_points(); }),
              (std::vector<std::string>{"Voxels::find_feature_points", "  found 0 extremal and 0 junction points"}));
    EXPECT_EQ(lines_of([&] { g.mark_all_simple(); }),
              (std::vector<std::string>{"Voxels::mark_all_simple", "  marked 0 voxels"}));
    std::int64_t seed = 0;
    EXPECT_EQ(lines_of([&] { seed = g.find_seed(); }), std::vector<std::string>{"Voxels::find_seed error: no voxels"});
    EXPECT_EQ(seed, -1);
    // On an empty grid, index 0 is already out of range and reads nothing.
    EXPECT_EQ(g.count_neighbours(0), 0);
    EXPECT_EQ(g.is_simple(0), 0);
}

// Absent, or shorter than the grid (a reshape left it behind): the passes
// count and print all the same and leave the array alone.
TEST(Topology, PassesWithoutAParallelTypesArray)
{
    // 124 is one short of the 5 x 5 x 5 grid's 125 voxels.
    for (std::size_t types_size : {std::size_t{0}, std::size_t{124}}) {
        SCOPED_TRACE(types_size);
        Voxels g;
        // 62 = 2·25 + 2·5 + 2 and 63 sit side by side along the fastest axis. Each has one
        // neighbour, so both are extremal, and each is simple.
        fill_grid(g, 5, 5, 5, [&](std::size_t i) { return i == 62 || i == 63; });  // two touching voxels mid-grid
        if (types_size) {
            g.types = platform::HeapArray(types_size);
            std::fill_n(g.types.data(), types_size, 0x55);
        }
        EXPECT_EQ(lines_of([&] { g.find_feature_points(); }),
                  (std::vector<std::string>{"Voxels::find_feature_points", "  found 2 extremal and 0 junction points"}));
        EXPECT_EQ(lines_of([&] { g.mark_all_simple(); }),
                  (std::vector<std::string>{"Voxels::mark_all_simple", "  marked 2 voxels"}));
        for (std::size_t i = 0; i < types_size; ++i) ASSERT_EQ(g.types[i], 0x55) << i;
    }
}

TEST(Topology, OutOfRangeArgumentsReadNothing)
{
    Voxels g;
    fill_grid(g, 4, 4, 4, [](std::size_t) { return 1; });
    // Every neighbour of this voxel lies inside the 4 x 4 x 4 grid, so a full ring counts 8 and an
    // octant counts 3.
    const std::int64_t centre = g.get_index(1, 1, 1);
    EXPECT_EQ(g.count_ring(0, centre), 8);
    EXPECT_EQ(g.count_octant(7, centre), 3);
    // Planes outside 0..2 and octants outside 0..7 read nothing, extreme ints included.
    for (int plane : {-1, 3, INT_MIN, INT_MAX}) EXPECT_EQ(g.count_ring(plane, centre), 0) << plane;
    for (int octant : {-1, 8, INT_MIN, INT_MAX}) EXPECT_EQ(g.count_octant(octant, centre), 0) << octant;
    // Far outside the array every linear read misses, so the neighbourhood looks all clear: no
    // neighbours, not simple, one background component.
    for (std::int64_t index : {INT64_MIN, std::int64_t{-1000}, g.size + 1000, INT64_MAX}) {
        EXPECT_EQ(g.count_neighbours(index), 0) << index;
        EXPECT_EQ(g.is_simple(index), 0) << index;
        EXPECT_EQ(g.background_components(index), 1) << index;
        EXPECT_EQ(g.count_ring(1, index), 0) << index;
        EXPECT_EQ(g.count_octant(0, index), 0) << index;
    }
    // Just outside the array, the neighbours inside it still count.
    EXPECT_EQ(g.count_neighbours(-1), 13);
    // For index -1: the slice step -1 reads nothing, the same slice hits at offsets 1, 3, 4 and 5,
    // and the slice step +1 hits all 9, making 13. Index 64 mirrors this.
    EXPECT_EQ(g.count_neighbours(g.size), 13);
}

TEST(Topology, FindSeedReturnsTheFirstSetVoxelOrMinusOne)
{
    for (std::int64_t at : {0, 1, 4095, 4096, 9999}) {
        Voxels g;
        fill_grid(g, 100, 10, 10, [&](std::size_t i) { return std::int64_t(i) >= at && i % 3 == 0 ? 9 : 0; });
        // at is rounded up to a multiple of 3, e.g. 4096 becomes 4098, 1 becomes 3, and 9999 stays
        // 9999.
        const std::int64_t first = (at + 2) / 3 * 3;
        std::int64_t seed = -2;
        EXPECT_EQ(lines_of([&] { seed = g.find_seed(); }),
                  std::vector<std::string>{"Voxels::find_seed, returning " + std::to_string(first)});
        EXPECT_EQ(seed, first);
    }
    Voxels clear;
    fill_grid(clear, 100, 10, 10, [](std::size_t) { return 0; });
    EXPECT_EQ(lines_of([&] { EXPECT_EQ(clear.find_seed(), -1); }),
              std::vector<std::string>{"Voxels::find_seed error: no voxels"});
}

// An index past 2^31 - 1 is returned and printed whole. Disabled: reading a
// grid of 2^31 voxels takes seconds and 2 GiB; run it by hand with
// --gtest_also_run_disabled_tests.
TEST(Topology, DISABLED_FindSeedPastTwoToTheThirtyOne)
{
    Voxels g;
    {
        // init's own output is swallowed, so only find_seed's line is compared.
        CoutCapture quiet;
        // 4096 * 4096 * 129 = 2164260864 voxels, which is past INT_MAX (2147483647).
        ASSERT_TRUE(g.init(4096, 4096, 129, 0));
    }
    const std::int64_t last = g.size - 1;
    ASSERT_GT(last, std::int64_t{INT_MAX});
    g.voxels[static_cast<std::size_t>(last)] = 1;
    std::int64_t seed = 0;
    EXPECT_EQ(lines_of([&] { seed = g.find_seed(); }),
              std::vector<std::string>{"Voxels::find_seed, returning " + std::to_string(last)});
    EXPECT_EQ(seed, last);
}

TEST(Topology, SampleSphere)
{
    Voxels g;
    fill_grid(g, 8, 8, 8, [](std::size_t) { return 0; });
    const int c = 4;
    // There are 64 rings of 64 samples each; sample n of ring r is at 64 * r + n.
    std::array<unsigned char, 4096> out{};

    // Radius 0 samples the centre voxel every time.
    g.voxels[g.get_index(c, c, c)] = 3;
    g.sample_sphere(0, out.data());
    // Samples are stored as 0 or 1, so the voxel value 3 reads back as 1.
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 4096);

    // Which sample reaches a voxel three or two steps out along each axis.
    struct Hit {
        int i, j, k, radius, ring, n;
    };
    for (const Hit& h : {Hit{c, c, c + 3, 3, 0, 0}, Hit{c, c, c + 3, 3, 63, 0}, Hit{c + 2, c, c, 3, 0, 16},
                         Hit{c, c + 2, c, 3, 31, 16}, Hit{c, c + 2, c, 3, 32, 16}, Hit{c, c, c - 3, 3, 10, 32}}) {
        // Each hit starts from a clear grid, so only the one set voxel can answer.
        g.clear();
        g.voxels[g.get_index(h.i, h.j, h.k)] = 1;
        g.sample_sphere(h.radius, out.data());
        EXPECT_EQ(out[64 * h.ring + h.n], 1) << h.i << " " << h.j << " " << h.k << " ring " << h.ring << " n " << h.n;
    }

    // Radius width / 2 on a full grid: only the samples at phi 0 leave it (k = width).
    g.fill(1);
    g.sample_sphere(c, out.data());
    for (int s = 0; s < 4096; ++s) ASSERT_EQ(out[s], s % 64 == 0 ? 0 : 1) << s;

    // Above width / 2: the error line, and out untouched.
    out.fill(7);
    EXPECT_EQ(lines_of([&] { g.sample_sphere(c + 1, out.data()); }),
              std::vector<std::string>{"  Error: maximum radius is 4"});
    EXPECT_EQ(std::count(out.begin(), out.end(), 7), 4096);
}

// The sphere is centred by the width alone: a flat grid samples far outside
// its depth and height, and those samples read clear.
TEST(Topology, SampleSphereOnAFlatGrid)
{
    Voxels g;
    fill_grid(g, 16, 2, 1, [](std::size_t) { return 1; });
    std::array<unsigned char, 4096> out{};
    // Radius 8 is width / 2, so it is accepted even though the height and depth are far smaller.
    g.sample_sphere(8, out.data());
    EXPECT_EQ(out[16], 0);  // ring 0, a quarter turn: slowest-axis index 15
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 0);
}
