#include "voxel/distance/VoxelBoundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "tests/voxel/unannounced_reshapes.h"
#include "voxel/distance/VoxelDT.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;
using testing_support::fill_grid;
using testing_support::split_lines;

namespace {

using Lines = std::vector<std::string>;

std::vector<std::int64_t> current_list(const VoxelBoundary& b)
{
    const auto& l = b.lists[static_cast<std::size_t>(b.current)];
    return {l.begin(), l.begin() + b.counts[static_cast<std::size_t>(b.current)]};
}

std::vector<int> values_of(const VoxelDT& dt)
{
    std::vector<int> out;
    for (std::int64_t i = 0; i < dt.data.count(); ++i) out.push_back(dt.data.get(i));
    return out;
}

// Both timer figures masked.
Lines masked(const std::string& text)
{
    static const std::regex seconds(R"((took|stopped at) [-+0-9.e]+ seconds)");
    return split_lines(std::regex_replace(text, seconds, "$1 # seconds"));
}

// Neighbour index through the cube table, -1 outside the grid.
std::int64_t neighbour(const Voxels& g, std::int64_t v, int p)
{
    const std::int64_t nb = v + g.cube_offsets[static_cast<std::size_t>(p)];
    return nb >= 0 && nb < g.size ? nb : -1;
}

bool is_set(const Voxels& g, std::int64_t i)
{
    return g.voxels[static_cast<std::size_t>(i)] != 0;
}

// Set voxels with a face neighbour that reads 0, ascending.
std::vector<std::int64_t> brute_boundary(const Voxels& g)
{
    std::vector<std::int64_t> out;
    for (std::int64_t i = 0; i < g.size; ++i) {
        if (!is_set(g, i)) continue;
        for (const int off : g.face_offsets)
            if (g.value_at(i + off) == 0) {
                out.push_back(i);
                break;
            }
    }
    return out;
}

// Shortest chamfer paths through set voxels from the sources, unset where
// none reaches: where propagation must settle.
std::vector<int> brute_chamfer(const Voxels& g, const ChamferWeights& w, const std::vector<std::pair<std::int64_t, int>>& sources)
{
    std::vector<std::int64_t> dist(static_cast<std::size_t>(g.size), INT64_MAX);
    using Item = std::pair<std::int64_t, std::int64_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (auto [v, d] : sources) {
        dist[static_cast<std::size_t>(v)] = d;
        queue.push({d, v});
    }
    while (!queue.empty()) {
        auto [d, v] = queue.top();
        queue.pop();
        if (d != dist[static_cast<std::size_t>(v)]) continue;
        for (int p = 0; p < 27; ++p) {
            const std::int64_t nb = neighbour(g, v, p);
            if (p == 13 || nb < 0 || !is_set(g, nb)) continue;
            const std::int64_t e = d + w.get_weight(p);
            if (e < dist[static_cast<std::size_t>(nb)]) {
                dist[static_cast<std::size_t>(nb)] = e;
                queue.push({e, nb});
            }
        }
    }
    std::vector<int> out;
    for (const std::int64_t d : dist) out.push_back(d == INT64_MAX ? 0xFFFF : static_cast<int>(std::min<std::int64_t>(d, 65534)));
    return out;
}

// The layer and the squared distance of every set voxel to it, as stored
// (clear voxels off the layer unset).
std::vector<int> brute_bf_dt(const Voxels& g)
{
    std::vector<std::int64_t> layer;
    for (const std::int64_t v : brute_boundary(g))
        for (const int off : g.face_offsets)
            if (v + off >= 0 && v + off < g.size && !is_set(g, v + off)) layer.push_back(v + off);
    std::vector<int> out(static_cast<std::size_t>(g.size), 0xFFFF);
    for (const std::int64_t l : layer) out[static_cast<std::size_t>(l)] = 0;
    auto coords = [&](std::int64_t i) { return std::array<std::int64_t, 3>{i / g.wxh, i % g.wxh / g.width, i % g.width}; };
    for (std::int64_t i = 0; i < g.size; ++i) {
        if (!is_set(g, i)) continue;
        std::int64_t best = INT64_MAX;
        const auto c = coords(i);
        for (const std::int64_t l : layer) {
            const auto q = coords(l);
            best = std::min(best, (c[0] - q[0]) * (c[0] - q[0]) + (c[1] - q[1]) * (c[1] - q[1]) + (c[2] - q[2]) * (c[2] - q[2]));
        }
        out[static_cast<std::size_t>(i)] = best == INT64_MAX ? 0xFFFF : static_cast<int>(std::min<std::int64_t>(best, 65534));
    }
    return out;
}

// Ordering by 26-connected groups with a linear search for each neighbour.
std::vector<std::int64_t> brute_sort(const Voxels& g, const std::vector<std::int64_t>& list)
{
    const std::size_t n = list.size();
    std::vector<bool> visited(n);
    std::vector<std::int64_t> out;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (visited[start]) continue;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            if (visited[p]) continue;
            visited[p] = true;
            out.push_back(list[p]);
            for (int j = 0; j < 27; ++j) {
                std::int64_t nb = 0;
                // An entry at the end of the 64-bit range has no neighbour beyond it.
                if (j == 13 || __builtin_add_overflow(list[p], std::int64_t{g.cube_offsets[static_cast<std::size_t>(j)]}, &nb))
                    continue;
                for (std::size_t q = 0; q < n; ++q)
                    if (!visited[q] && list[q] == nb) stack.push_back(q);
            }
        }
    }
    return out;
}

void random_grid(Voxels& g, int w, int h, int d, int percent_set, unsigned seed)
{
    std::mt19937 random(seed);
    fill_grid(g, w, h, d, [&](std::size_t) -> std::uint8_t { return static_cast<int>(random() % 100) < percent_set ? 1 : 0; });
}

struct Dims {
    int w, h, d, percent_set;
};
// One side above 229, one depth above 510.
const Dims random_cases[] = {{9, 8, 7, 70}, {240, 3, 4, 85}, {3, 4, 520, 90}, {6, 5, 4, 100}};

// A grid filled by rule, quietly, with values and a VolumeBoundary on them.
struct Bound {
    Bound(int w, int h, int d, const std::function<std::uint8_t(std::size_t)>& voxel) { fill_grid(g, w, h, d, voxel); }
    CoutCapture quiet;
    Voxels g;
    VoxelDT dt{&g};
    VolumeBoundary b{&g, &dt};
};

const auto all_set = [](std::size_t) -> std::uint8_t { return 1; };

} // namespace

TEST(VolumeBoundary, FindBoundary)
{
    struct Case {
        int w, h, d;
        std::function<std::uint8_t(std::size_t)> voxel;
        std::vector<std::int64_t> list;
    };
    std::vector<std::int64_t> outer_slices(18);
    for (int i = 0; i < 9; ++i) outer_slices[i] = i, outer_slices[i + 9] = 18 + i;
    const Case cases[] = {
        {3, 3, 3, [](std::size_t) -> std::uint8_t { return 0; }, {}},
        {3, 3, 3, [](std::size_t i) -> std::uint8_t { return i == 13; }, {13}},
        // Neighbours across row and slice ends are read where they are stored.
        {3, 3, 3, [](std::size_t) -> std::uint8_t { return 1; }, outer_slices},
        {0, 0, 0, [](std::size_t) -> std::uint8_t { return 1; }, {}},
    };
    for (const Case& c : cases) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, c.voxel);
        CoutCapture out;
        VoxelDT dt(&g);
        VolumeBoundary with(&g, &dt), without(&g, nullptr);
        CoutCapture lines;
        with.find_boundary(-1);
        EXPECT_EQ(current_list(with), c.list);
        std::vector<int> expected(static_cast<std::size_t>(g.size), 0xFFFF);
        for (const std::int64_t i : c.list) expected[static_cast<std::size_t>(i)] = 3;
        EXPECT_EQ(values_of(dt), expected);
        without.find_boundary(-1);
        EXPECT_EQ(current_list(without), c.list);
        const std::string found = "  found " + std::to_string(c.list.size()) + " boundary voxels";
        EXPECT_EQ(lines.lines(), (Lines{"VolumeBoundary::find_boundary(-1)", found, "VolumeBoundary::find_boundary(-1)", found}));
    }

    Voxels g;
    for (const Dims& c : random_cases) {
        random_grid(g, c.w, c.h, c.d, c.percent_set, 3);
        CoutCapture quiet;
        VolumeBoundary b(&g, nullptr);
        b.find_boundary(-1);
        EXPECT_EQ(current_list(b), brute_boundary(g)) << c.w << " x " << c.h << " x " << c.d;
    }
}

TEST(VolumeBoundary, SingleSeedAndListUpkeep)
{
    Bound t(3, 3, 3, all_set);
    Voxels& g = t.g;
    VoxelDT& dt = t.dt;
    VolumeBoundary& b = t.b;
    b.add_to_next(4);
    {
        CoutCapture lines;
        b.find_boundary(20);
        EXPECT_EQ(lines.lines(), (Lines{"VolumeBoundary::find_boundary(20)", "  single_seed_voxel = 20"}));
    }
    EXPECT_EQ(current_list(b), (std::vector<std::int64_t>{20}));
    EXPECT_EQ(b.counts[1], 0); // the next list was emptied too
    EXPECT_EQ(dt.data.get(20), 0);
    EXPECT_EQ(dt.data.get(19), 0xFFFF);

    // Lists grow past any size made for them, and an announcement empties them.
    VolumeBoundary early(nullptr, nullptr);
    for (int i = 0; i < 1000; ++i) early.add_to_current(i);
    early.add_to_next(7);
    early.swap_lists();
    EXPECT_EQ(early.current, 1);
    EXPECT_EQ(current_list(early), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(early.counts[0], 0);
    // Without a grid every operation runs on nothing.
    VoxelDT unsized(nullptr);
    VolumeBoundary unbound(nullptr, &unsized);
    unbound.add_to_current(5);
    EXPECT_EQ(unbound.step_boundary(127, -1), 0);
    unbound.propagate(-1, -1);
    unbound.compute_bf_dt();
    unbound.sort_boundary();
    EXPECT_EQ(unsized.find_median(), -1);
    EXPECT_EQ(current_list(unbound), std::vector<std::int64_t>{});
    b.add_to_next(3);
    g.init(3, 3, 3, 0);
    EXPECT_EQ(b.counts, (std::array<std::int64_t, 2>{0, 0}));
    EXPECT_EQ(b.current, 0);
}

TEST(VolumeBoundary, StepOnAFullCube)
{
    Bound t(3, 3, 3, all_set);
    VoxelDT& dt = t.dt;
    VolumeBoundary& b = t.b;
    b.find_boundary(-1);
    // The middle slice is reached through faces (3 + 3) and becomes the front.
    EXPECT_EQ(b.step_boundary(127, -1), 9);
    std::vector<int> expected(27, 3);
    std::fill(expected.begin() + 9, expected.begin() + 18, 6);
    EXPECT_EQ(values_of(dt), expected);
    EXPECT_EQ(b.current, 1);
    EXPECT_EQ(current_list(b), (std::vector<std::int64_t>{9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(b.step_boundary(127, -1), 0); // nothing lower to give
    // An empty front hands over to the other list and returns its size.
    b.add_to_next(5);
    EXPECT_EQ(b.step_boundary(127, -1), 1);
    EXPECT_EQ(current_list(b), (std::vector<std::int64_t>{5}));
}

TEST(VolumeBoundary, StepHitsTheEndVoxel)
{
    Voxels g;
    // Set voxels 0 .. 3 of a 4 x 4 x 4 grid; the rest clear.
    fill_grid(g, 4, 4, 4, [](std::size_t i) -> std::uint8_t { return i < 4; });
    CoutCapture out;
    VoxelDT dt(&g);
    struct Case {
        std::int64_t end_voxel;
        bool hit;
    };
    // 21 = 1 + 16 + 4 is a clear neighbour of 1; 63 is no neighbour of the front.
    for (const Case c : {Case{21, true}, Case{2, true}, Case{63, false}, Case{-1, false}}) {
        VolumeBoundary b(&g, &dt);
        b.find_boundary(1);
        const std::int64_t r = b.step_boundary(127, c.end_voxel);
        EXPECT_EQ(r, c.hit ? 0 : 2) << c.end_voxel; // 0 and 2 lowered to 5 and 3
        EXPECT_EQ(dt.data.get(0), 3);
        EXPECT_EQ(dt.data.get(2), 3);
    }
}

TEST(VolumeBoundary, StepWithATypeValue)
{
    // A row of 3 set voxels and a clear one: the front is voxel 0; 1 has
    // type 5, 2 type 6 (reached through 1 only).
    Bound t(4, 1, 1, [](std::size_t i) -> std::uint8_t { return i < 3; });
    Voxels& g = t.g;
    VoxelDT& dt = t.dt;
    VolumeBoundary& b = t.b;
    b.find_boundary(0);
    *dt.data.get_ptr(0) = 10;
    EXPECT_EQ(b.step_boundary(5, -1), 1);
    EXPECT_EQ(dt.data.get(1), 10); // no type bytes: no type matches, no weight
    g.types = platform::HeapArray(4);
    g.types[1] = 0x85; // bit 7 is not part of the type
    g.types[2] = 6;
    b.find_boundary(0);
    *dt.data.get_ptr(0) = 10;
    EXPECT_EQ(b.step_boundary(5, -1), 1);
    EXPECT_EQ(dt.data.get(1), 13);
    EXPECT_EQ(b.step_boundary(5, -1), 1);
    EXPECT_EQ(dt.data.get(2), 13);
    g.types.reset();
    // Sums beyond 16 bits are stored as the largest distance, not wrapped.
    b.find_boundary(0);
    *dt.data.get_ptr(0) = 65533;
    EXPECT_EQ(b.step_boundary(127, -1), 1);
    EXPECT_EQ(dt.data.get(1), 65534);
}

TEST(VolumeBoundary, PropagateSettlesOnRandomGrids)
{
    Voxels g;
    for (const Dims& c : random_cases) {
        random_grid(g, c.w, c.h, c.d, c.percent_set, 5);
        CoutCapture quiet;
        VoxelDT dt(&g);
        dt.weights.w = {2, 3, 4};
        VolumeBoundary b(&g, &dt);
        // Voxel 0 is in the front: only a real end voxel may stop a step.
        g.voxels[0] = 1;
        b.propagate(-1, -1);
        std::vector<std::pair<std::int64_t, int>> sources;
        for (const std::int64_t v : brute_boundary(g)) sources.push_back({v, 2});
        EXPECT_EQ(values_of(dt), brute_chamfer(g, dt.weights, sources)) << c.w << " x " << c.h << " x " << c.d;
        EXPECT_EQ(b.counts[static_cast<std::size_t>(b.current)], 0);

        const std::int64_t seed = g.size / 2;
        b.propagate(seed, -1);
        EXPECT_EQ(values_of(dt), brute_chamfer(g, dt.weights, {{seed, 0}})) << "seed " << seed;
    }
}

TEST(VolumeBoundary, PropagateToAnEndVoxel)
{
    Bound t(5, 1, 1, all_set);
    VoxelDT& dt = t.dt;
    VolumeBoundary& b = t.b;
    CoutCapture lines;
    b.propagate(0, 3);
    EXPECT_EQ(lines.lines(), (Lines{"VolumeBoundary::find_boundary(0)", "  single_seed_voxel = 0", "end_voxel = 3",
                                    "dt of end_voxel = 65535, done"}));
    EXPECT_EQ(dt.data.get(1), 3); // one step only
}

TEST(VoxelBoundary, BaseOperationsOnlyReport)
{
    Voxels g;
    fill_grid(g, 3, 3, 3, [](std::size_t) { return 1; });
    CoutCapture out;
    VoxelDT dt(&g);
    VoxelBoundary b(&g, &dt);
    const Lines find = {"VoxelBoundary::find_boundary(-1)", "  not supposed to get called directly"};
    const Lines step = {"VoxelBoundary::step_boundary()", "  not supposed to get called directly"};
    {
        CoutCapture lines;
        b.propagate(-1, -1);
        Lines expected = find;
        expected.insert(expected.end(), step.begin(), step.end());
        EXPECT_EQ(lines.lines(), expected);
    }
    EXPECT_EQ(b.step_boundary(127, -1), 0);
    EXPECT_EQ(values_of(dt), std::vector<int>(27, 0xFFFF));
    EXPECT_EQ(b.weights, &dt.weights);
    VoxelBoundary own(&g, nullptr);
    ASSERT_NE(own.weights, nullptr);
    EXPECT_EQ(own.weights->get_weight(0), 5);
}

TEST(VoxelBoundary, ComputeBfDtSmallGrids)
{
    Voxels g;
    fill_grid(g, 3, 3, 3, [](std::size_t i) -> std::uint8_t { return i == 13; });
    g.types = platform::HeapArray(27);
    CoutCapture out;
    VoxelDT dt(&g);
    VolumeBoundary b(&g, &dt);
    {
        CoutCapture lines;
        b.compute_bf_dt();
        EXPECT_EQ(masked(lines.text()),
                  (Lines{"VoxelBoundary::compute_bf_dt", "Timer [compute bf dt] started", "VolumeBoundary::find_boundary(-1)",
                         "  found 1 boundary voxels", "VoxelBoundary::compute_bf_dt took # seconds",
                         "Timer [compute bf dt] stopped at # seconds"}));
    }
    EXPECT_EQ(current_list(b), (std::vector<std::int64_t>{4, 22, 10, 16, 12, 14}));
    std::vector<int> expected(27, 0xFFFF);
    for (int i : {4, 22, 10, 16, 12, 14}) expected[static_cast<std::size_t>(i)] = 0;
    expected[13] = 1;
    EXPECT_EQ(values_of(dt), expected);
    for (int i = 0; i < 27; ++i) EXPECT_EQ(g.types[static_cast<std::size_t>(i)], i == 13 ? 1 : expected[i] == 0 ? 9 : 0) << i;
    g.types.reset();

    // The base find_boundary keeps its list and the values: clear voxels off
    // the layer keep theirs.
    VoxelBoundary base(&g, &dt);
    dt.data.fill(7);
    base.add_to_current(13);
    {
        CoutCapture lines;
        base.compute_bf_dt();
        const Lines got = masked(lines.text());
        EXPECT_EQ(Lines(got.begin() + 2, got.begin() + 4),
                  (Lines{"VoxelBoundary::find_boundary(-1)", "  not supposed to get called directly"}));
    }
    std::replace(expected.begin(), expected.end(), 0xFFFF, 7);
    EXPECT_EQ(values_of(dt), expected);

    // Fully set: no layer, every voxel unset.
    fill_grid(g, 3, 3, 3, [](std::size_t) { return 1; });
    b.compute_bf_dt();
    EXPECT_EQ(current_list(b), std::vector<std::int64_t>{});
    EXPECT_EQ(values_of(dt), std::vector<int>(27, 0xFFFF));

    // One clear voxel at the start of a column of 600: the far end is 599^2
    // away, stored as the largest distance.
    fill_grid(g, 1, 1, 600, [](std::size_t i) -> std::uint8_t { return i != 0; });
    CoutCapture lines;
    b.compute_bf_dt();
    const Lines got = masked(lines.text());
    ASSERT_EQ(got.size(), 6u); // no count line below 1000 voxels
    EXPECT_EQ(got[3], "  found 2 boundary voxels");
    EXPECT_EQ(dt.data.get(0), 0);
    EXPECT_EQ(dt.data.get(1), 1);
    EXPECT_EQ(dt.data.get(255), 65025);
    EXPECT_EQ(dt.data.get(599), 65534);
}

TEST(VoxelBoundary, ComputeBfDtMatchesBruteForceOnRandomGrids)
{
    Voxels g;
    // The latest grid made is another one: distances use the bound grid's extents.
    Voxels decoy;
    fill_grid(decoy, 7, 3, 5, [](std::size_t) { return 1; });
    for (const Dims& c : {Dims{9, 8, 7, 70}, Dims{240, 2, 3, 90}, Dims{2, 2, 520, 95}, Dims{6, 5, 4, 100}}) {
        random_grid(g, c.w, c.h, c.d, c.percent_set, 7);
        CoutCapture out;
        VoxelDT dt(&g);
        VolumeBoundary b(&g, &dt);
        b.compute_bf_dt();
        EXPECT_EQ(values_of(dt), brute_bf_dt(g)) << c.w << " x " << c.h << " x " << c.d;
        // A count line after every 1000 set voxels.
        std::int64_t set = 0;
        for (std::int64_t i = 0; i < g.size; ++i) set += is_set(g, i);
        const Lines lines = masked(out.text());
        Lines counts(lines.end() - 2 - set / 1000, lines.end() - 2);
        for (std::size_t k = 0; k < counts.size(); ++k) EXPECT_EQ(counts[k], std::to_string((k + 1) * 1000));
    }
}

TEST(VolumeBoundary, SortBoundary)
{
    Voxels g;
    fill_grid(g, 10, 10, 1, [](std::size_t i) -> std::uint8_t { return i == 0 || i == 1 || i == 5 || i == 11; });
    CoutCapture out;
    VolumeBoundary b(&g, nullptr);
    b.find_boundary(-1);
    ASSERT_EQ(current_list(b), (std::vector<std::int64_t>{0, 1, 5, 11}));
    {
        CoutCapture lines;
        b.sort_boundary();
        EXPECT_EQ(lines.lines(), Lines{"VolumeBoundary::sort_boundary"});
    }
    EXPECT_EQ(current_list(b), (std::vector<std::int64_t>{0, 11, 1, 5}));

    // Lists with repeated entries (a layer) and from random grids, small
    // enough for the quadratic reference.
    for (const Dims& c : {Dims{6, 5, 4, 70}, Dims{20, 2, 3, 60}, Dims{2, 3, 20, 60}, Dims{4, 4, 4, 100}}) {
        random_grid(g, c.w, c.h, c.d, c.percent_set, 9);
        VoxelDT dt(&g);
        VolumeBoundary layered(&g, &dt);
        layered.compute_bf_dt();
        const auto layer = current_list(layered);
        layered.sort_boundary();
        EXPECT_EQ(current_list(layered), brute_sort(g, layer));
        layered.find_boundary(-1);
        const auto boundary = current_list(layered);
        layered.sort_boundary();
        EXPECT_EQ(current_list(layered), brute_sort(g, boundary));
    }
}

TEST(VolumeBoundary, SortBoundaryOfAnyList)
{
    // Whatever the list holds, the order is that of the linear search:
    // boundaries of grids one voxel thin (offsets that coincide or are 0),
    // lists out of order, entries repeated, entries spread thinly over a large
    // grid, and entries outside the grid up to the ends of the 64-bit range.
    struct Shape {
        int w, h, d, percent_set;
    };
    const Shape shapes[] = {{1, 30, 20, 70}, {25, 1, 30, 70}, {20, 20, 1, 60}, {1, 1, 300, 50},
                            {300, 1, 1, 50}, {12, 10, 9, 55}, {200, 200, 200, 0}};
    std::mt19937 random(21);
    for (const Shape& c : shapes) {
        Voxels g;
        random_grid(g, c.w, c.h, c.d, c.percent_set, 17);
        CoutCapture quiet;
        VolumeBoundary b(&g, nullptr);
        std::vector<std::int64_t> boundary = brute_boundary(g);
        if (boundary.empty()) {
            // Thinly spread: a few small clusters far apart.
            for (int k = 0; k < 6; ++k) {
                const std::int64_t centre = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(g.size));
                for (int p = 0; p < 27; p += 1 + static_cast<int>(random() % 3)) {
                    const std::int64_t v = centre + g.cube_offsets[static_cast<std::size_t>(p)];
                    if (v >= 0 && v < g.size) boundary.push_back(v);
                }
            }
            std::sort(boundary.begin(), boundary.end());
            boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
        }
        std::vector<std::int64_t> shuffled = boundary;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::vector<std::int64_t> repeated;
        for (const std::int64_t v : shuffled)
            for (unsigned k = 0; k <= random() % 3; ++k) repeated.push_back(v);
        std::shuffle(repeated.begin(), repeated.end(), random);
        std::vector<std::int64_t> outside = repeated;
        for (const std::int64_t v : {std::int64_t{-1}, std::int64_t{-2}, std::int64_t{-g.wxh} - 1, g.size, g.size + 1, g.size + g.wxh,
                                     std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 1,
                                     std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1})
            outside.insert(outside.begin() + static_cast<std::ptrdiff_t>(random() % (outside.size() + 1)), v);
        for (const auto* list : {&boundary, &shuffled, &repeated, &outside}) {
            b.find_boundary(-1);
            b.update();
            for (const std::int64_t v : *list) b.add_to_current(v);
            b.sort_boundary();
            EXPECT_EQ(current_list(b), brute_sort(g, *list)) << c.w << " x " << c.h << " x " << c.d << ", list of " << list->size();
        }
    }

    // Bound to no grid every offset is 0: each entry's neighbours are the
    // other positions of its own value.
    const Voxels none;
    CoutCapture quiet;
    VolumeBoundary unbound(nullptr, nullptr);
    const std::vector<std::int64_t> list = {5, 3, 5, 7, 3, 5};
    for (const std::int64_t v : list) unbound.add_to_current(v);
    unbound.sort_boundary();
    EXPECT_EQ(current_list(unbound), brute_sort(none, list));
    EXPECT_EQ(current_list(unbound), (std::vector<std::int64_t>{5, 5, 5, 3, 3, 7}));
}

TEST(VoxelBoundary, RefusesWhatWouldReachOutside)
{
    Voxels g;
    fill_grid(g, 4, 4, 4, [](std::size_t) { return 1; });
    CoutCapture quiet;
    VoxelDT dt(&g);
    VolumeBoundary b(&g, &dt), bare(&g, nullptr);
    b.find_boundary(-1);
    const auto list = current_list(b);
    const auto values = values_of(dt);
    const std::string changed = "  error: grid changed without notice", outside = "  error: voxel index outside the grid",
                      no_values = "  error: no distance values", weights = "  error: chamfer weights must be positive";
    struct Case {
        std::function<void()> call;
        Lines lines;
    };
    // Each refusal prints its lines and changes nothing.
    auto check = [&](std::span<const Case> cases) {
        for (const Case& c : cases) {
            CoutCapture out;
            c.call();
            EXPECT_EQ(out.lines(), c.lines);
            EXPECT_EQ(current_list(b), list);
            EXPECT_EQ(values_of(dt), values);
        }
    };
    const Case cases[] = {
        {[&] { b.propagate(64, -1); }, {outside}},
        {[&] { b.propagate(-1, -2); }, {outside}},
        {[&] { bare.propagate(-1, -1); }, {no_values}},
        {[&] { EXPECT_EQ(bare.step_boundary(127, -1), 0); }, {no_values}},
        {[&] { bare.compute_bf_dt(); }, {"VoxelBoundary::compute_bf_dt", no_values}},
        {[&] { b.find_boundary(-5); }, {"VolumeBoundary::find_boundary(-5)", outside}},
        {[&] { EXPECT_EQ(b.step_boundary(127, 64), 0); }, {outside}},
        {[&] { dt.weights.w[2] = 0; b.propagate(-1, -1); dt.weights.w[2] = 5; }, {weights}},
    };
    check(cases);

    // A crop that announces nothing: every operation that reads the grid refuses.
    g.depth = 2;
    g.size = 32;
    const Case stale[] = {
        {[&] { b.propagate(-1, -1); }, {changed}},
        {[&] { EXPECT_EQ(b.step_boundary(127, -1), 0); }, {changed}},
        {[&] { b.compute_bf_dt(); }, {"VoxelBoundary::compute_bf_dt", changed}},
        {[&] { b.find_boundary(-1); }, {"VolumeBoundary::find_boundary(-1)", changed}},
    };
    check(stale);
    g.depth = 4;
    g.size = 64;
}

TEST(VolumeBoundary, AddBorderAndItsReverseEmptyTheLists)
{
    Voxels g;
    random_grid(g, 6, 5, 4, 80, 11);
    CoutCapture quiet;
    VoxelDT dt(&g);
    VolumeBoundary b(&g, &dt), bare(&g, nullptr);
    struct Case {
        const char* name;
        bool reverse;
        bool announced;
    };
    // Grown twice, shrunk twice back to 6 x 5 x 4, shrunk to 4 x 3 x 2 and
    // to the empty 2 x 1 x 0, then a shrink that a depth of 0 refuses.
    const Case cases[] = {{"grown", false, true},       {"grown again", false, true},    {"shrunk", true, true},
                          {"shrunk again", true, true}, {"shrunk to 4 x 3 x 2", true, true}, {"shrunk to empty", true, true},
                          {"refused", true, false}};
    for (const Case& c : cases) {
        b.find_boundary(-1);
        b.step_boundary(127, -1); // list 1 current
        bare.find_boundary(-1);
        const auto list = current_list(b);
        const auto bare_list = current_list(bare);
        const auto values = values_of(dt);
        EXPECT_EQ(g.add_border(c.reverse), c.announced) << c.name;
        if (c.announced) {
            for (const VolumeBoundary* v : {&b, &bare}) {
                EXPECT_EQ(v->counts, (std::array<std::int64_t, 2>{0, 0})) << c.name;
                EXPECT_EQ(v->current, 0) << c.name;
            }
        } else {
            EXPECT_EQ(current_list(b), list) << c.name;
            EXPECT_EQ(current_list(bare), bare_list) << c.name;
            EXPECT_EQ(values_of(dt), values) << c.name;
        }
        // The boundary and the propagation of the grid as it now is.
        b.propagate(-1, -1);
        std::vector<std::pair<std::int64_t, int>> sources;
        for (const std::int64_t v : brute_boundary(g)) sources.push_back({v, 3});
        EXPECT_EQ(values_of(dt), brute_chamfer(g, dt.weights, sources)) << c.name;
        bare.find_boundary(-1);
        EXPECT_EQ(current_list(bare), brute_boundary(g)) << c.name;
    }
}

TEST(VoxelBoundary, GridReshapedWithoutNotice)
{
    // Crop, expand and downsample announce nothing: every operation that
    // reads the grid, sorting included, refuses it and changes nothing.
    const std::string changed = "  error: grid changed without notice";
    for (const testing_support::Reshape& r : testing_support::unannounced_reshapes) {
        // The grid whose boundary 0, 1, 5, 11 sorts as 0, 11, 1, 5; cropped,
        // its rows are 6 wide and the same entries would sort differently.
        Bound t(10, 10, 1, [](std::size_t i) -> std::uint8_t { return i == 0 || i == 1 || i == 5 || i == 11; });
        Voxels& g = t.g;
        VoxelDT& dt = t.dt;
        VolumeBoundary& b = t.b;
        VolumeBoundary bare(&g, nullptr);
        b.find_boundary(-1);
        bare.find_boundary(-1);
        const auto list = current_list(b);
        const auto values = values_of(dt);
        r.apply(g);
        ASSERT_NE(g.size, b.size) << r.name;
        struct Call {
            std::function<void()> call;
            Lines lines;
        };
        const Call calls[] = {
            {[&] { b.find_boundary(-1); }, {"VolumeBoundary::find_boundary(-1)", changed}},
            {[&] { bare.find_boundary(0); }, {"VolumeBoundary::find_boundary(0)", changed}},
            {[&] { EXPECT_EQ(b.step_boundary(127, -1), 0); }, {changed}},
            {[&] { b.propagate(-1, -1); }, {changed}},
            {[&] { b.propagate(0, 1); }, {changed}},
            {[&] { b.compute_bf_dt(); }, {"VoxelBoundary::compute_bf_dt", changed}},
            {[&] { b.sort_boundary(); }, {"VolumeBoundary::sort_boundary", changed}},
            {[&] { bare.sort_boundary(); }, {"VolumeBoundary::sort_boundary", changed}},
        };
        for (const Call& c : calls) {
            CoutCapture out;
            c.call();
            EXPECT_EQ(out.lines(), c.lines) << r.name;
            EXPECT_EQ(current_list(b), list) << r.name;
            EXPECT_EQ(current_list(bare), list) << r.name;
            EXPECT_EQ(values_of(dt), values) << r.name;
        }
        // The next announcement empties the lists; the grid as it is serves again.
        g.notify_refs();
        EXPECT_EQ(current_list(b), std::vector<std::int64_t>{}) << r.name;
        bare.find_boundary(-1);
        EXPECT_EQ(current_list(bare), brute_boundary(g)) << r.name;
        const auto found = current_list(bare);
        bare.sort_boundary();
        EXPECT_EQ(current_list(bare), brute_sort(g, found)) << r.name;
    }
}

TEST(VolumeBoundary, AfterDilateAndSwaps)
{
    // Neither changes the extents, so the lists and values stay bound; the
    // boundary and the propagation follow the grid as it now is.
    struct Case {
        const char* name;
        int w, h, d, percent_set;
        std::function<void(Voxels&)> change;
    };
    const Case cases[] = {
        {"dilate of one voxel", 5, 5, 5, 0, [](Voxels& g) { g.voxels[62] = 1; g.dilate(); }},
        {"dilate", 7, 6, 5, 10, [](Voxels& g) { g.dilate(); }},
        {"dilate with a label", 6, 6, 6, 15, [](Voxels& g) { g.voxels[43] = 2; g.dilate(); }},
        {"swap_yz", 6, 6, 4, 70, [](Voxels& g) { g.swap_yz(); }},
        {"swap_xy", 5, 3, 5, 70, [](Voxels& g) { g.swap_xy(); }},
    };
    for (const Case& c : cases) {
        Voxels g;
        random_grid(g, c.w, c.h, c.d, c.percent_set, 13);
        CoutCapture quiet;
        VoxelDT dt(&g);
        VolumeBoundary b(&g, &dt);
        b.find_boundary(-1);
        const auto before = brute_boundary(g);
        c.change(g);
        EXPECT_EQ(current_list(b), before) << c.name;
        b.find_boundary(-1);
        EXPECT_EQ(current_list(b), brute_boundary(g)) << c.name;
        b.propagate(-1, -1);
        std::vector<std::pair<std::int64_t, int>> sources;
        for (const std::int64_t v : brute_boundary(g)) sources.push_back({v, 3});
        EXPECT_EQ(values_of(dt), brute_chamfer(g, dt.weights, sources)) << c.name;
    }

    // One voxel grown to its 3 x 3 x 3 block: all but the centre are boundary.
    Voxels g;
    fill_grid(g, 5, 5, 5, [](std::size_t i) -> std::uint8_t { return i == 62; });
    CoutCapture quiet;
    VolumeBoundary b(&g, nullptr);
    g.dilate();
    b.find_boundary(-1);
    std::vector<std::int64_t> block;
    for (int p = 0; p < 27; ++p)
        if (p != 13) block.push_back(62 + g.cube_offsets[static_cast<std::size_t>(p)]);
    std::sort(block.begin(), block.end());
    EXPECT_EQ(current_list(b), block);
}
