// Threads each with a grid of their own make, announce and drop objects bound
// to it while the others do the same: refs and the announcements are shared.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/concurrency/on_threads.h"
#include "voxel/Voxels.h"
#include "voxel/distance/VoxelBoundary.h"
#include "voxel/distance/VoxelDT.h"
#include "voxel/formats/VoxelFile.h"

using concurrency_support::Faults;
using concurrency_support::on_threads;

namespace {

// Counts the announcements that reach it. Each update makes and drops a bound
// object of its own on the pass's thread, which must cache what it did.
struct CountingRef : VoxelRef {
    explicit CountingRef(Voxels* g) : VoxelRef(g) {}
    void update() override
    {
        ++updates;
        const VoxelRef inner(grid);
        if (inner.width != width || inner.height != height || inner.depth != depth) ++stale;
    }
    int updates = 0;
    int stale = 0;
};

std::string extents(std::int64_t w, std::int64_t h, std::int64_t d, std::int64_t wxh, std::int64_t size)
{
    return std::to_string(w) + " x " + std::to_string(h) + " x " + std::to_string(d) + " (" + std::to_string(wxh) +
           ", " + std::to_string(size) + ")";
}

// One thread's rounds on grids of its own extents (they differ from thread to
// thread, so an object refreshed from another thread's grid shows it).
Faults work_on_own_grid(int t, int rounds)
{
    Faults faults;
    for (int round = 0; round < rounds && faults.empty(); ++round) {
        const std::string at = "round " + std::to_string(round) + ": ";
        auto check = [&](const char* what, const VoxelRef& r, const Voxels& g) {
            const std::string seen = extents(r.width, r.height, r.depth, r.wxh, r.size);
            const std::string want = extents(g.width, g.height, g.depth, g.wxh, g.size);
            if (seen != want) faults.push_back(at + what + " caches " + seen + ", its grid is " + want);
        };

        Voxels g;
        CountingRef counter(&g);
        const int w = 3 + t, h = 2 + round % 3, d = 2 + round % 4;
        g.init(w, h, d, 0);
        g.fill(1);
        auto binding = std::make_unique<VoxelFile>(&g, "thread" + std::to_string(t));
        auto dt = std::make_unique<VoxelDT>(&g);
        auto boundary = std::make_unique<VolumeBoundary>(&g, dt.get());
        dt->compute_squared_edt();
        const std::vector<std::uint16_t> before(dt->data.slice(0), dt->data.slice(0) + dt->data.count());
        boundary->add_to_current(0);

        g.add_border(false); // a border keeps the values, one voxel inward
        check("binding", *binding, g);
        check("distances", *dt, g);
        check("boundary", *boundary, g);
        auto kept = [&] {
            for (int i = 0; i < d; ++i)
                for (int j = 0; j < h; ++j)
                    for (int k = 0; k < w; ++k)
                        if (dt->data.get(g.get_index(i + 1, j + 1, k + 1)) != before[static_cast<std::size_t>((i * h + j) * w + k)])
                            return false;
            return true;
        };
        if (!kept()) faults.push_back(at + "distances not kept across the border");
        if (boundary->counts[boundary->current] != 0) faults.push_back(at + "boundary kept its list across the border");

        // Dropped between announcements on odd rounds, with the rest at the
        // end of the round on even ones.
        if (round % 2) binding.reset();
        g.notify_refs();
        g.add_border(true);
        g.init(w + 1, h, d + 1, 0);
        if (binding) check("binding", *binding, g);
        check("distances", *dt, g);
        check("boundary", *boundary, g);
        check("counter", counter, g);
        if (dt->data.nr_slices != g.depth || dt->data.slice_size != g.wxh)
            faults.push_back(at + "distance values do not fit the grid");
        if (counter.updates != 5 || counter.stale != 0)
            faults.push_back(at + std::to_string(counter.updates) + " updates (5 announcements), " +
                             std::to_string(counter.stale) + " stale");
    }
    return faults;
}

} // namespace

TEST(GridBindings, ThreadsEachWithTheirOwnGridMakeAnnounceAndDropBoundObjects)
{
    // The lines of eight threads would only interleave.
    const QuietConsole quiet;
    const auto faults = on_threads(8, [](int t) { return work_on_own_grid(t, 300); });
    for (std::size_t t = 0; t < faults.size(); ++t) EXPECT_EQ(faults[t], Faults{}) << "thread " << t;
}
