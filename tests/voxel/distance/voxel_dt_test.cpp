#include "voxel/distance/VoxelDT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "tests/voxel/grid_ops_support.h"
#include "tests/voxel/unannounced_reshapes.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;
using testing_support::fill_grid;
using testing_support::Lines;
using testing_support::said;
using testing_support::mask_timer_seconds;
using testing_support::split_lines;

namespace {

std::vector<int> values_of(const VoxelDT& dt)
{
    std::vector<int> out;
    for (std::int64_t i = 0; i < dt.data.count(); ++i) out.push_back(dt.data.get(i));
    return out;
}

std::vector<int> all(std::size_t n, int v)
{
    return std::vector<int>(n, v);
}

// The squared distance of every set voxel to the nearest clear one, the
// planes just before the first and after the last slice counting as clear,
// as stored (at most 65534); 0 at clear voxels.
std::vector<int> brute_squared_edt(const Voxels& g)
{
    std::vector<std::array<std::int64_t, 3>> clear;
    for (int a = 0; a < g.depth; ++a)
        for (int b = 0; b < g.height; ++b)
            for (int c = 0; c < g.width; ++c)
                if (!g.voxels[static_cast<std::size_t>(g.get_index(a, b, c))]) clear.push_back({a, b, c});
    std::vector<int> out(static_cast<std::size_t>(g.size), 0);
    for (int i = 0; i < g.depth; ++i)
        for (int j = 0; j < g.height; ++j)
            for (int k = 0; k < g.width; ++k) {
                if (!g.voxels[static_cast<std::size_t>(g.get_index(i, j, k))]) continue;
                std::int64_t best = std::min<std::int64_t>(std::int64_t{i + 1} * (i + 1),
                                                           std::int64_t{g.depth - i} * (g.depth - i));
                for (const auto& [a, b, c] : clear)
                    best = std::min(best, (a - i) * (a - i) + (b - j) * (b - j) + (c - k) * (c - k));
                out[static_cast<std::size_t>(g.get_index(i, j, k))] = static_cast<int>(std::min<std::int64_t>(best, 65534));
            }
    return out;
}

// The transform of g, quietly, against the reference.
void expect_edt_as_reference(Voxels& g)
{
    CoutCapture quiet;
    VoxelDT dt(&g);
    dt.compute_squared_edt();
    EXPECT_EQ(values_of(dt), brute_squared_edt(g)) << g.width << " x " << g.height << " x " << g.depth;
}

std::vector<std::string> edt_lines(VoxelDT& dt)
{
    CoutCapture out;
    dt.compute_squared_edt();
    return split_lines(mask_timer_seconds(out.text()));
}

const std::vector<std::string> edt_console = {"VoxelDT::compute_squared_edt", "Timer [squared edt] started",
                                              "Timer [squared edt] stopped at # seconds"};

} // namespace

TEST(VoxelDT, FreshAndResetValuesAreUnset)
{
    Voxels g;
    fill_grid(g, 3, 2, 2, [](std::size_t) { return 1; });
    CoutCapture out;
    VoxelDT dt(&g);
    EXPECT_EQ(values_of(dt), all(12, 0xFFFF));
    *dt.data.get_ptr(5) = 0;
    *dt.data.get_ptr(6) = 12;
    std::ostringstream printed;
    printed << dt;
    EXPECT_EQ(printed.str(), " 0,  1:     . \n"
                             " 0,  0:       \n"
                             " 1,  1:       \n"
                             " 1,  0: 12     \n");
    EXPECT_EQ(out.lines(), std::vector<std::string>{"VoxelDT operator<<"});
    dt.reset();
    EXPECT_EQ(values_of(dt), all(12, 0xFFFF));
}

TEST(VoxelDT, SquaredEdtSmallGrids)
{
    struct Case {
        int w, h, d;
        std::function<std::uint8_t(std::size_t)> voxel;
        std::vector<int> expected;
    };
    auto set = [](std::size_t) -> std::uint8_t { return 1; };
    std::vector<int> cube(27, 1);
    std::fill(cube.begin() + 9, cube.begin() + 18, 4);
    const Case cases[] = {
        {1, 1, 5, set, {1, 4, 9, 4, 1}},
        {5, 1, 1, set, {1, 1, 1, 1, 1}},
        {3, 3, 3, set, cube},
        {3, 2, 2, [](std::size_t) -> std::uint8_t { return 0; }, all(12, 0)},
        // Clear voxels hold 0; a row's neighbours across its ends are not clear.
        {4, 1, 1, [](std::size_t i) -> std::uint8_t { return i != 1; }, {1, 0, 1, 1}},
        {0, 0, 0, set, {}},
    };
    for (const Case& c : cases) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, c.voxel);
        CoutCapture quiet;
        VoxelDT dt(&g);
        EXPECT_EQ(edt_lines(dt), edt_console);
        EXPECT_EQ(values_of(dt), c.expected) << c.w << " x " << c.h << " x " << c.d;
    }
}

TEST(VoxelDT, SquaredEdtMatchesBruteForceOnRandomGrids)
{
    // One side above 229 and a depth above 510 reach values beyond 16 bits.
    struct Case {
        int w, h, d, percent_set;
    };
    const Case cases[] = {{9, 7, 6, 80}, {240, 3, 4, 97}, {2, 3, 520, 99}, {1, 1, 600, 100}, {5, 300, 2, 90}};
    std::mt19937 random(12);
    for (const Case& c : cases) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [&](std::size_t) -> std::uint8_t {
            return static_cast<int>(random() % 100) < c.percent_set ? 1 + random() % 255 : 0;
        });
        expect_edt_as_reference(g);
    }
}

TEST(VoxelDT, LongLinesMatchTheReference)
{
    // Rows and columns longer than the transform takes at once, with clear
    // voxels farther apart than any stored distance reaches, near the ends,
    // and lines without any; and lines of one voxel along the other axes.
    struct Case {
        int w, h, d;
        std::vector<std::int64_t> clear;
    };
    const Case cases[] = {
        {40000, 3, 3, {5, 17000, 17001, 39990, 80000 + 20000, 80000 + 39999}},
        {3, 40000, 3, {0, 3 * 16000 + 2, 3 * 39000 + 1, 120000 + 3 * 20000}},
        {1, 40000, 4, {600, 33000, 40000 + 20000}},
        {40000, 1, 4, {0, 39999, 40000 + 16384, 40000 + 16385}},
        {33000, 2, 1, {16600, 33000 + 32999}},
        {2, 33000, 1, {}},
        {1, 1, 70000, {300, 40000}},
    };
    for (const Case& c : cases) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [](std::size_t) { return 1; });
        for (const std::int64_t i : c.clear) g.voxels[static_cast<std::size_t>(i)] = 0;
        expect_edt_as_reference(g);
    }
}

TEST(VoxelDT, SquaredDistancesFromZeroValuesOnLongLines)
{
    // Seeds are the values 0; a line without one stays unset until another
    // line reaches it, and a field without any stays unset. Seeds every
    // step voxels along a line leave voxels up to step / 2 from the nearest.
    struct Case {
        int w, h, d;
        std::vector<std::int64_t> zeros;
    };
    auto every = [](std::int64_t step, std::int64_t stride, std::int64_t n, std::int64_t first) {
        std::vector<std::int64_t> out;
        for (std::int64_t p = first; p < n; p += step) out.push_back(p * stride);
        return out;
    };
    const Case cases[] = {
        {40000, 3, 2, {20000, 120000 + 39000}},
        {2, 40000, 2, {1, 2 * 39000}},
        {40000, 2, 1, {}},
        {1, 40000, 1, {}},
        {20000, 1, 2, {16500}},
        {40000, 2, 1, every(480, 1, 40000, 7)},
        {40000, 1, 1, every(510, 1, 40000, 250)},
        {1, 40000, 1, every(506, 1, 40000, 3)},
        {3, 40000, 1, every(490, 3, 40000, 100)},
    };
    for (const Case& c : cases) {
        VoxelDTData field(c.d, c.h, c.w);
        field.fill(1234);
        for (const std::int64_t z : c.zeros) *field.get_ptr(z) = 0;
        squared_distances(field, c.w, c.h, c.d, DistanceSeeds::zero_values, nullptr);
        std::vector<int> expected(static_cast<std::size_t>(field.count()), 0xFFFF);
        for (std::int64_t i = 0; i < field.count(); ++i) {
            const std::int64_t x = i / (std::int64_t{c.w} * c.h), y = i / c.w % c.h, z = i % c.w;
            for (const std::int64_t q : c.zeros) {
                const std::int64_t qx = q / (std::int64_t{c.w} * c.h), qy = q / c.w % c.h, qz = q % c.w;
                const std::int64_t d2 = (x - qx) * (x - qx) + (y - qy) * (y - qy) + (z - qz) * (z - qz);
                expected[static_cast<std::size_t>(i)] =
                    static_cast<int>(std::min<std::int64_t>({expected[static_cast<std::size_t>(i)], d2, 65534}));
            }
        }
        std::vector<int> got;
        for (std::int64_t i = 0; i < field.count(); ++i) got.push_back(field.get(i));
        EXPECT_EQ(got, expected) << c.w << " x " << c.h << " x " << c.d;
    }
}

TEST(VoxelDT, LongLinesLoseNoSeedAtAnyPhase)
{
    // Seeds 511 apart leave in every gap one voxel 255 from its nearest seed
    // (65025) and 256 from the other, the farthest a stored distance reaches.
    // At every phase of the seeds along a long row, and so wherever the row
    // is split, each voxel keeps its nearest seed.
    constexpr int n = 17000, gap = 511;
    for (int phase = 0; phase < gap; ++phase) {
        VoxelDTData field(1, 1, n);
        field.fill(1);
        for (int q = phase; q < n; q += gap) *field.get_ptr(q) = 0;
        squared_distances(field, n, 1, 1, DistanceSeeds::zero_values, nullptr);
        for (int x = 0; x < n; ++x) {
            const int before = x - phase < 0 ? -1 : phase + (x - phase) / gap * gap;
            const int after = before < 0 ? phase : before + gap;
            std::int64_t best = 65534;
            for (const int q : {before, after})
                if (q >= 0 && q < n) best = std::min<std::int64_t>(best, std::int64_t{x - q} * (x - q));
            ASSERT_EQ(field.get(x), best) << "phase " << phase << ", voxel " << x;
        }
    }
}

TEST(VoxelDT, UpdateKeepsValuesOnlyAfterABorder)
{
    Voxels g;
    fill_grid(g, 3, 2, 2, [](std::size_t) { return 1; });
    CoutCapture out;
    VoxelDT dt(&g);
    for (int i = 0; i < 12; ++i) *dt.data.get_ptr(i) = static_cast<std::uint16_t>(i + 1);

    // Grown by one voxel on every side: the old values move one voxel inward.
    g.init(5, 4, 4, 0);
    std::vector<int> expected = all(80, 0xFFFF);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k) expected[(i + 1) * 20 + (j + 1) * 5 + k + 1] = i * 6 + j * 3 + k + 1;
    EXPECT_EQ(values_of(dt), expected);
    EXPECT_EQ(dt.data.nr_slices, 4);
    EXPECT_EQ(dt.data.slice_size, 20);

    // The border taken off again, a plain refill, or a depth that grew by 2
    // while the width did not: nothing survives.
    struct Step {
        int w, h, d;
    };
    for (const Step s : {Step{3, 2, 2}, Step{3, 2, 2}, Step{4, 4, 4}, Step{6, 8, 6}}) {
        for (int i = 0; i < dt.data.count(); ++i) *dt.data.get_ptr(i) = 5;
        g.init(s.w, s.h, s.d, 0);
        EXPECT_EQ(values_of(dt), all(static_cast<std::size_t>(g.size), 0xFFFF)) << s.w << " x " << s.h << " x " << s.d;
    }
    // From an empty grid there is nothing to shift.
    g.init(0, 0, 0, 0);
    g.init(2, 2, 2, 0);
    EXPECT_EQ(values_of(dt), all(8, 0xFFFF));
    const auto lines = out.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VoxelDT::update"), 7);
}

TEST(VoxelDT, InitBoundaryDtStepCosts)
{
    // One clear voxel in the middle of a full 5 x 5 x 5 block.
    Voxels g;
    const std::size_t centre = 62;
    fill_grid(g, 5, 5, 5, [&](std::size_t i) -> std::uint8_t { return i != centre; });
    CoutCapture quiet;
    VoxelDT dt(&g);
    dt.compute_squared_edt();
    dt.init_boundary_dt();
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k) {
                const int off = (i != 2) + (j != 2) + (k != 2);
                const bool near = std::abs(i - 2) <= 1 && std::abs(j - 2) <= 1 && std::abs(k - 2) <= 1;
                const int expected = !near ? 0xFFFF : (off == 0 ? 0 : 2 + off);
                EXPECT_EQ(dt.data.get(g.get_index(i, j, k)), expected) << i << j << k;
            }

    // A clear neighbour without a value does not count; sums stop at 65534.
    dt.reset();
    dt.init_boundary_dt();
    EXPECT_EQ(values_of(dt), all(125, 0xFFFF));
    *dt.data.get_ptr(centre) = 65533;
    dt.init_boundary_dt();
    EXPECT_EQ(dt.data.get(centre + 1), 65534);
    EXPECT_EQ(dt.data.get(centre + 26), 65534);
    EXPECT_EQ(dt.data.get(0), 0xFFFF);
}

TEST(VoxelDT, FindMaxDtSeed)
{
    // A 4 x 1 x 2 grid, all set; the values are set by hand.
    Voxels g;
    fill_grid(g, 4, 1, 2, [](std::size_t) { return 1; });
    // The latest grid made is another one: unit points use the bound grid's extents.
    Voxels decoy;
    fill_grid(decoy, 7, 3, 5, [](std::size_t) { return 1; });
    CoutCapture quiet;
    VoxelDT dt(&g);
    auto put = [&](std::vector<int> v) {
        for (std::size_t i = 0; i < v.size(); ++i) *dt.data.get_ptr(static_cast<std::int64_t>(i)) = static_cast<std::uint16_t>(v[i]);
    };
    auto run = [&](const Vector& closest, double margin, std::vector<std::string>& lines) {
        CoutCapture out;
        const std::int64_t r = dt.find_max_dt_seed(closest, margin);
        lines = out.lines();
        return r;
    };
    auto vector_text = [](const Vector& v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    std::vector<std::string> lines;
    const Vector none(-1, -1, -1);

    put({8, 2, 8, 0xFFFF, 8, 1, 3, 8});
    EXPECT_EQ(run(none, 0, lines), 7); // the highest index of the deepest
    EXPECT_EQ(lines, (std::vector<std::string>{"VoxelDT::find_max_dt_seed", "  max_index: 7, max_dt: 8"}));

    // Unit points are (slice / 2, column / 4, 0): 7 -> (0.5, 0.75), 4 -> (0.5, 0),
    // 2 -> (0, 0.5), 0 -> (0, 0). Near (0.5, 0.7) the first deepest met is the
    // nearest, and a farther one of the same depth must not replace it.
    EXPECT_EQ(run(Vector(0.5, 0.7, 0), 0, lines), 7);
    EXPECT_EQ(run(Vector(0.5, 0.1, 0), 0, lines), 4);
    EXPECT_EQ(run(Vector(0, 0.4, 0), 0, lines), 2);

    // margin 50 of 8: every voxel of 4 or more counts, the nearest of the
    // lowest index wins.
    put({1, 5, 2, 4, 8, 1, 0xFFFF, 3});
    const Vector far(1, 1, 0);
    EXPECT_EQ(run(far, 50, lines), 3);
    EXPECT_EQ(lines, (std::vector<std::string>{"VoxelDT::find_max_dt_seed", "  max_index: 4, max_dt: 8", "  min_dt: 4",
                                               "  with margin_perc of 50, closest_to: " + vector_text(far) +
                                                   ", max_index = 3"}));
    EXPECT_EQ(run(Vector(0, 0.3, 0), 50, lines), 1);
    EXPECT_EQ(run(none, 50, lines), 1); // distances to (-1, -1, -1): 1 is nearest

    // A clear voxel is no candidate; no candidate at all gives -1.
    g.voxels[4] = 0;
    EXPECT_EQ(run(none, 0, lines), 1);
    put(std::vector<int>(8, 0xFFFF));
    EXPECT_EQ(run(none, 10, lines), -1);
    EXPECT_EQ(lines, (std::vector<std::string>{"VoxelDT::find_max_dt_seed", "  max_index: -1, max_dt: -1", "  min_dt: -0.9",
                                               "  with margin_perc of 10, closest_to: " + vector_text(none) +
                                                   ", max_index = -1"}));
}

TEST(VoxelDT, FindMedian)
{
    struct Case {
        std::vector<int> values; // one per set voxel; the grid has one clear voxel more
        int median;
    };
    const Case cases[] = {
        {{1, 5}, 1}, {{1, 2, 3}, 1}, {{7}, -1}, {{}, -1}, {{300, 300, 300, 1}, 255}, {{300, 2, 0xFFFF, 3}, 3},
        {{0, 0, 9, 9}, 0},
    };
    for (const Case& c : cases) {
        Voxels g;
        const std::size_t n = c.values.size();
        fill_grid(g, static_cast<int>(n) + 1, 1, 1, [&](std::size_t i) -> std::uint8_t { return i < n; });
        CoutCapture out;
        VoxelDT dt(&g);
        for (std::size_t i = 0; i < n; ++i) *dt.data.get_ptr(static_cast<std::int64_t>(i)) = static_cast<std::uint16_t>(c.values[i]);
        *dt.data.get_ptr(static_cast<std::int64_t>(n)) = 0; // clear: not counted
        CoutCapture lines;
        EXPECT_EQ(dt.find_median(), c.median);
        EXPECT_EQ(lines.lines(), (std::vector<std::string>{"VoxelDT::find_median", "Total number of voxels: " + std::to_string(n),
                                                           "Median DT value: " + std::to_string(c.median)}));
    }
}

TEST(VoxelDT, GridChangedWithoutNotice)
{
    // A crop that announces nothing: the grid shrinks under the cache.
    Voxels g;
    fill_grid(g, 4, 4, 4, [](std::size_t) { return 1; });
    CoutCapture quiet;
    VoxelDT dt(&g);
    dt.compute_squared_edt();
    const auto before = values_of(dt);
    g.depth = 2;
    g.size = 32;
    const std::string error = "  error: grid changed without notice";
    struct Case {
        std::function<std::int64_t()> call;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {[&] { dt.compute_squared_edt(); return std::int64_t{-1}; }, {"VoxelDT::compute_squared_edt", error}},
        {[&] { dt.init_boundary_dt(); return std::int64_t{-1}; }, {error}},
        {[&] { return dt.find_max_dt_seed(Vector(-1, -1, -1), 10); }, {"VoxelDT::find_max_dt_seed", error}},
        {[&] { return std::int64_t{dt.find_median()}; }, {"VoxelDT::find_median", error}},
    };
    for (const Case& c : cases) {
        CoutCapture out;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(out.lines(), c.lines);
        EXPECT_EQ(values_of(dt), before);
    }
}

namespace {

// values (of a w x h x d grid) one voxel further along each axis of a grid
// two voxels larger on every axis, the new outer layer unset.
std::vector<int> shifted_inward(const std::vector<int>& values, int w, int h, int d)
{
    const int nw = w + 2, nh = h + 2;
    std::vector<int> out(static_cast<std::size_t>(nw) * nh * (d + 2), 0xFFFF);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < w; ++k)
                out[static_cast<std::size_t>(((i + 1) * nh + j + 1) * nw + k + 1)] = values[static_cast<std::size_t>((i * h + j) * w + k)];
    return out;
}

std::string border_line(bool reverse)
{
    return std::string("Voxels::add_border(reverse: ") + (reverse ? "1" : "0") + ")";
}

std::string dims_line(const char* which, int w, int h, int d)
{
    return std::string("  ") + which + " dimensions (d x h x w): " + std::to_string(d) + " x " + std::to_string(h) + " x " +
           std::to_string(w);
}

} // namespace

TEST(VoxelDT, UpdateAfterAddBorderAndItsReverse)
{
    // The values of a computed 3 x 2 x 2 block (slices of 1, every voxel set).
    const std::vector<int> block = all(12, 1);
    struct Case {
        const char* name;
        int w, h, d;
        std::vector<bool> reverses; // add_border calls, in order
        int w_after, h_after, d_after;
        std::vector<int> expected;
        bool announced; // the last call announced
    };
    const Case cases[] = {
        {"grown", 3, 2, 2, {false}, 5, 4, 4, shifted_inward(block, 3, 2, 2), true},
        {"grown twice", 3, 2, 2, {false, false}, 7, 6, 6, shifted_inward(shifted_inward(block, 3, 2, 2), 5, 4, 4), true},
        {"grown, then shrunk", 3, 2, 2, {false, true}, 3, 2, 2, all(12, 0xFFFF), true},
        {"shrunk to nothing, then grown", 3, 2, 2, {true, false}, 3, 2, 2, all(12, 0xFFFF), true},
        // An extent of 1 cannot lose its outer layer: refused, nothing announced.
        {"shrink refused", 3, 2, 1, {true}, 3, 2, 1, all(6, 1), false},
        {"grown from an empty grid", 0, 0, 0, {false}, 2, 2, 2, all(8, 0xFFFF), true},
    };
    for (const Case& c : cases) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [](std::size_t) { return 1; });
        CoutCapture quiet;
        VoxelDT dt(&g);
        dt.compute_squared_edt();
        int w = c.w, h = c.h, d = c.d;
        for (std::size_t n = 0; n < c.reverses.size(); ++n) {
            const bool reverse = c.reverses[n];
            const int step = reverse ? -2 : 2;
            Lines expected_lines{border_line(reverse), dims_line("old", w, h, d), dims_line("new", w + step, h + step, d + step)};
            const bool last = n + 1 == c.reverses.size();
            if (!last || c.announced) {
                expected_lines.push_back("VoxelDT::update");
                w += step, h += step, d += step;
            } else {
                expected_lines.push_back("  Error: invalid grid dimensions [" + std::to_string(w + step) + " x " +
                                         std::to_string(h + step) + " x " + std::to_string(d + step) + "]");
            }
            EXPECT_EQ(said([&] { g.add_border(reverse); }), expected_lines) << c.name;
        }
        EXPECT_EQ((std::array{dt.width, dt.height, dt.depth}), (std::array{c.w_after, c.h_after, c.d_after})) << c.name;
        EXPECT_EQ(values_of(dt), c.expected) << c.name;
        EXPECT_EQ(dt.data.nr_slices, c.d_after) << c.name;
        EXPECT_EQ(dt.data.slice_size, c.w_after * c.h_after) << c.name;
    }
}

TEST(VoxelDT, BorderedGridGivesTheSameDistances)
{
    // After a border the kept values are those of the inner grid; a new
    // transform of the bordered grid agrees with the reference, on cubes,
    // on thin columns and on wide rows alike.
    struct Case {
        int w, h, d, percent_set;
    };
    const Case cases[] = {{6, 5, 4, 85}, {1, 1, 600, 100}, {300, 1, 1, 100}, {1, 400, 2, 95}, {240, 2, 1, 90}};
    std::mt19937 random(31);
    for (const Case& c : cases) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [&](std::size_t) -> std::uint8_t {
            return static_cast<int>(random() % 100) < c.percent_set ? 1 : 0;
        });
        CoutCapture quiet;
        VoxelDT dt(&g);
        dt.compute_squared_edt();
        const std::vector<int> inner = values_of(dt);
        ASSERT_TRUE(g.add_border(false));
        EXPECT_EQ(values_of(dt), shifted_inward(inner, c.w, c.h, c.d)) << c.w << " x " << c.h << " x " << c.d;
        dt.compute_squared_edt();
        EXPECT_EQ(values_of(dt), brute_squared_edt(g)) << c.w << " x " << c.h << " x " << c.d;
        ASSERT_TRUE(g.add_border(true));
        EXPECT_EQ(values_of(dt), all(static_cast<std::size_t>(g.size), 0xFFFF));
        dt.compute_squared_edt();
        EXPECT_EQ(values_of(dt), inner) << c.w << " x " << c.h << " x " << c.d;
    }
}

TEST(VoxelDT, GridReshapedWithoutNotice)
{
    // Crop, expand and downsample announce nothing: every operation refuses
    // the grid until its next announcement, and changes nothing.
    const std::string error = "  error: grid changed without notice";
    for (const testing_support::Reshape& r : testing_support::unannounced_reshapes) {
        Voxels g;
        // A 4 x 4 x 2 grid with a 2 x 2 x 1 block set at (1, 1, 1): every
        // reshape changes the extents.
        fill_grid(g, 4, 4, 2, [](std::size_t i) -> std::uint8_t { return i == 21 || i == 22 || i == 25 || i == 26; });
        CoutCapture quiet;
        VoxelDT dt(&g);
        dt.compute_squared_edt();
        const auto before = values_of(dt);
        r.apply(g);
        ASSERT_NE(g.size, dt.size) << r.name;
        struct Call {
            std::function<std::int64_t()> call;
            Lines lines;
        };
        const Call calls[] = {
            {[&] { dt.compute_squared_edt(); return std::int64_t{-1}; }, {"VoxelDT::compute_squared_edt", error}},
            {[&] { dt.init_boundary_dt(); return std::int64_t{-1}; }, {error}},
            {[&] { return dt.find_max_dt_seed(Vector(-1, -1, -1), 10); }, {"VoxelDT::find_max_dt_seed", error}},
            {[&] { return dt.find_max_dt_seed(Vector(0, 0, 0), 0); }, {"VoxelDT::find_max_dt_seed", error}},
            {[&] { return std::int64_t{dt.find_median()}; }, {"VoxelDT::find_median", error}},
            {[&] {
                 std::ostringstream printed;
                 printed << dt;
                 EXPECT_EQ(printed.str(), "");
                 return std::int64_t{-1};
             },
             {"VoxelDT operator<<", error}},
        };
        for (const Call& c : calls) {
            CoutCapture out;
            EXPECT_EQ(c.call(), -1) << r.name;
            EXPECT_EQ(out.lines(), c.lines) << r.name;
            EXPECT_EQ(values_of(dt), before) << r.name;
        }
        // The next announcement binds the values to the grid as it is.
        g.notify_refs();
        EXPECT_EQ(values_of(dt), all(static_cast<std::size_t>(g.size), 0xFFFF)) << r.name;
        dt.compute_squared_edt();
        EXPECT_EQ(values_of(dt), brute_squared_edt(g)) << r.name;
    }
}

TEST(VoxelDT, SwapsKeepTheFieldBound)
{
    // The swaps keep the extents: the values stay usable and a new transform
    // measures the swapped grid. A refused swap changes nothing.
    struct Case {
        const char* name;
        int w, h, d;
        std::function<bool(Voxels&)> swap;
        bool done;
    };
    const Case cases[] = {
        {"swap_yz", 5, 5, 3, [](Voxels& g) { return g.swap_yz(); }, true},
        {"swap_xy", 4, 3, 4, [](Voxels& g) { return g.swap_xy(); }, true},
        {"swap_yz refused", 5, 4, 3, [](Voxels& g) { return g.swap_yz(); }, false},
        {"swap_xy refused", 4, 3, 5, [](Voxels& g) { return g.swap_xy(); }, false},
    };
    std::mt19937 random(8);
    for (const Case& c : cases) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [&](std::size_t) -> std::uint8_t { return random() % 4 != 0; });
        CoutCapture quiet;
        VoxelDT dt(&g);
        dt.compute_squared_edt();
        const auto before = values_of(dt);
        const auto grid_before = testing_support::voxels_of(g);
        EXPECT_EQ(c.swap(g), c.done) << c.name;
        EXPECT_EQ(testing_support::voxels_of(g) != grid_before, c.done) << c.name;
        EXPECT_EQ(values_of(dt), before) << c.name;
        {
            CoutCapture out;
            dt.find_median();
            EXPECT_EQ(out.lines().size(), 3u) << c.name; // no error line
        }
        dt.compute_squared_edt();
        EXPECT_EQ(values_of(dt), brute_squared_edt(g)) << c.name;
    }
}
