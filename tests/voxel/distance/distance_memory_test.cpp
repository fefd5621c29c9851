// What the distance fields and boundary lists spend beyond their grid: the
// heap's arrays, and every other allocation counted by this program's own
// operator new.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/heap.h"
#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/distance/VoxelBoundary.h"
#include "voxel/distance/VoxelDT.h"
#include "voxel/Voxels.h"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

// Room before each block for its size, kept aligned for any type.
constexpr std::size_t header = alignof(std::max_align_t);

} // namespace

void* operator new(std::size_t n)
{
    void* p = std::malloc(n + header);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const std::size_t now = live.fetch_add(n) + n;
    for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return static_cast<char*>(p) + header;
}

void operator delete(void* p) noexcept
{
    if (!p) return;
    void* block = static_cast<char*>(p) - header;
    live.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

using testing_support::CoutCapture;
using testing_support::fill_grid;

namespace {

// Bytes taken from the start of the measure: the most new'd at any one time
// since, and the heap's arrays held now.
class Spending {
public:
    Spending() : new_before_(live.load()), heap_before_(platform::heap_bytes_held()) { peak.store(new_before_); }
    std::int64_t peak_new() const { return static_cast<std::int64_t>(peak.load()) - static_cast<std::int64_t>(new_before_); }
    std::int64_t held_now() const
    {
        return static_cast<std::int64_t>(live.load()) - static_cast<std::int64_t>(new_before_) +
               static_cast<std::int64_t>(platform::heap_bytes_held()) - static_cast<std::int64_t>(heap_before_);
    }

private:
    std::size_t new_before_;
    std::uint64_t heap_before_;
};

constexpr std::int64_t mib = std::int64_t{1} << 20;
// What the captured console lines may take meanwhile.
constexpr std::int64_t console = 64 * 1024;

} // namespace

TEST(DistanceStorage, SlicesCostTheirValuesAndATableEntry)
{
    // Thin grids hold a slice table entry and a value per voxel, in a few
    // allocations; no allocation is above one slice unless several small
    // slices share it, and then it stays within one block.
    struct Case {
        int slices, a, b;
    };
    for (const Case c : {Case{1 << 20, 1, 1}, Case{1 << 19, 2, 1}, Case{3, 1024, 1024}, Case{300, 17, 9}}) {
        const std::string name = std::to_string(c.slices) + " x " + std::to_string(c.a) + " x " + std::to_string(c.b);
        const Spending spent;
        VoxelDTData d(c.slices, c.a, c.b);
        const std::int64_t values = d.count();
        EXPECT_LE(spent.held_now(), values * 2 + std::int64_t{c.slices} * 8 + 4096) << name;
        const std::size_t slice_bytes = static_cast<std::size_t>(d.slice_size) * 2;
        const std::size_t most = std::max(slice_bytes, VoxelDTData::block_bytes);
        EXPECT_LE(d.blocks.size(), static_cast<std::size_t>(values) * 2 / most + 1) << name;
        std::size_t in_blocks = 0;
        for (const platform::HeapArray& block : d.blocks) {
            EXPECT_LE(block.size(), most) << name;
            EXPECT_EQ(block.size() % slice_bytes, 0u) << name;
            in_blocks += block.size();
        }
        EXPECT_EQ(in_blocks, static_cast<std::size_t>(values) * 2) << name;
        // Every slice has a place of its own.
        for (int s = 1; s < c.slices; ++s) ASSERT_EQ(d.get_ptr(std::int64_t{s} * d.slice_size), d.slice(s)) << name;
        EXPECT_NE(d.slice(0), d.slice(c.slices - 1)) << name;
    }
}

TEST(DistanceStorage, SlicesOfNoVoxelsCostNothing)
{
    // A grid that claims millions of slices of no voxels holds no value: its
    // field holds no table and no block, and every operation finds nothing.
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
        Voxels g;
        fill_grid(g, w, h, 20000000, [](std::size_t) { return 1; });
        CoutCapture out;
        const Spending spent;
        VoxelDT dt(&g);
        EXPECT_LE(spent.held_now(), console) << w << " x " << h;
        EXPECT_EQ(dt.data.nr_slices, 20000000);
        EXPECT_TRUE(dt.data.blocks.empty());
        EXPECT_EQ(dt.find_max_dt_seed(Vector(-1, -1, -1), 10), -1);
        g.notify_refs();
        EXPECT_LE(spent.held_now(), console) << w << " x " << h;
    }
}

TEST(DistanceStorage, AnAnnouncementKeepsStorageThatFits)
{
    // A refill announces the same extents: the values are reset in place,
    // not made again slice by slice.
    Voxels g;
    fill_grid(g, 1, 1, 1 << 20, [](std::size_t i) -> std::uint8_t { return i % 7 != 0; });
    CoutCapture quiet;
    VoxelDT dt(&g);
    dt.compute_squared_edt();
    const std::uint16_t* before = dt.data.slice(5);
    const Spending spent;
    g.notify_refs();
    EXPECT_LE(spent.peak_new(), console);
    EXPECT_LE(spent.held_now(), console);
    EXPECT_EQ(dt.data.slice(5), before);
    for (std::int64_t i = 0; i < g.size; i += 4099) ASSERT_EQ(dt.data.get(i), dt_unset) << i;
}

TEST(DistanceStorage, TransformScratchStaysWithinASliceOr64MiB)
{
    // Lines of millions of voxels along each axis, and a wide slice: the
    // scratch of the transform stays within one slice of 16-bit values, or
    // 64 MiB where that is less.
    struct Case {
        int w, h, d;
    };
    for (const Case c : {Case{1, 1 << 22, 1}, Case{1 << 23, 1, 1}, Case{1, 1, 1 << 22}, Case{2048, 1024, 2}}) {
        const std::string name = std::to_string(c.w) + " x " + std::to_string(c.h) + " x " + std::to_string(c.d);
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, [](std::size_t i) -> std::uint8_t { return i % 1000 != 3; });
        CoutCapture quiet;
        VoxelDT dt(&g);
        const Spending spent;
        dt.compute_squared_edt();
        EXPECT_LE(spent.peak_new(), std::max<std::int64_t>(std::int64_t{g.wxh} * 2, 64 * mib)) << name;
        EXPECT_LE(spent.held_now(), console) << name;
        EXPECT_EQ(dt.data.get(3), 0) << name;
        EXPECT_EQ(dt.data.get(503), c.d <= 2 ? 1 : 65534) << name;
    }
}

TEST(DistanceStorage, SortingTakesAtMostTwiceTheLists)
{
    // Dense noise, where nearly every set voxel is on the boundary and one
    // 26-connected group holds most of them, and the layer around it.
    Voxels g;
    std::mt19937 random(4);
    fill_grid(g, 64, 64, 64, [&](std::size_t) -> std::uint8_t { return random() % 2; });
    CoutCapture quiet;
    VoxelDT dt(&g);
    VolumeBoundary b(&g, &dt);
    for (const bool layer : {false, true}) {
        if (layer)
            b.compute_bf_dt();
        else
            b.find_boundary(-1);
        const std::int64_t lists = static_cast<std::int64_t>((b.lists[0].capacity() + b.lists[1].capacity()) * 8);
        const Spending spent;
        b.sort_boundary();
        EXPECT_LE(spent.peak_new(), 2 * lists) << (layer ? "layer" : "boundary");
        EXPECT_LE(spent.held_now(), console) << (layer ? "layer" : "boundary");
    }
}
