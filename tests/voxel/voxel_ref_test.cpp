#include "voxel/VoxelRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;

namespace {

// What one update saw.
struct Seen {
    std::string who;
    int width, height, depth, prev_width, prev_height, prev_depth, dims_changed, grid_changed;
    bool operator==(const Seen&) const = default;
};

// Logs every update with the cache it saw; an optional hook runs inside update.
struct LoggingRef : VoxelRef {
    LoggingRef(Voxels* g, std::string name_, std::vector<Seen>& log_) : VoxelRef(g), name(std::move(name_)), log(log_) {}
    void update() override
    {
        log.push_back({name, width, height, depth, prev_width, prev_height, prev_depth, dims_changed, grid->changed});
        if (hook) hook();
    }
    std::string get_class_name() const override { return "LoggingRef"; }
    std::string name;
    std::vector<Seen>& log;
    std::function<void()> hook;
};

std::array<int, 5> cache(const VoxelRef& r)
{
    return {r.width, r.height, r.depth, r.wxh, static_cast<int>(r.size)};
}

std::vector<VoxelRef*> tail_of_refs(std::size_t from)
{
    return std::vector<VoxelRef*>(refs.begin() + static_cast<std::ptrdiff_t>(from), refs.end());
}

} // namespace

TEST(VoxelRef, CacheFollowsAnnouncements)
{
    CoutCapture quiet;
    std::vector<Seen> log;
    Voxels g;
    LoggingRef r(&g, "r", log);
    EXPECT_EQ(cache(r), (std::array{0, 0, 0, 0, 0}));
    EXPECT_EQ(r.dims_changed, 0);
    EXPECT_EQ(r.get_class_name(), "LoggingRef");
    EXPECT_EQ(r.VoxelRef::get_class_name(), "VoxelRef");

    g.init(4, 3, 2, 0);
    EXPECT_EQ(cache(r), (std::array{4, 3, 2, 12, 24}));
    EXPECT_EQ((std::array{r.prev_width, r.prev_height, r.prev_depth}), (std::array{0, 0, 0}));
    EXPECT_EQ(r.dims_changed, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (Seen{"r", 4, 3, 2, 0, 0, 0, 1, 1})); // update runs after the refresh, during the announcement
    EXPECT_EQ(g.changed, 0);

    g.init(4, 3, 2, 0); // same dimensions: refreshed, unchanged, updated all the same
    g.notify_refs();    // a reader's second announcement after filling the values
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], (Seen{"r", 4, 3, 2, 4, 3, 2, 0, 1}));
    EXPECT_EQ(log[2], (Seen{"r", 4, 3, 2, 4, 3, 2, 0, 1}));

    g.init(5, 3, 2, 0);
    EXPECT_EQ(log.back(), (Seen{"r", 5, 3, 2, 4, 3, 2, 1, 1}));
    EXPECT_EQ(r.update_dimensions(), 0); // refreshing again without a change
}

TEST(VoxelRef, ConstructionOnASizedGridCachesWithoutUpdating)
{
    CoutCapture quiet;
    std::vector<Seen> log;
    Voxels g(4, 3, 2, 0);
    LoggingRef r(&g, "r", log);
    EXPECT_EQ(cache(r), (std::array{4, 3, 2, 12, 24}));
    EXPECT_EQ(r.dims_changed, 1);
    EXPECT_TRUE(log.empty());

    VoxelRef unbound(nullptr); // nothing to observe: an empty cache, never refreshed
    EXPECT_EQ(cache(unbound), (std::array{0, 0, 0, 0, 0}));
    g.notify_refs();
    EXPECT_EQ(log.size(), 1u);
}

TEST(VoxelRef, AnnouncementReachesOnlyTheGridsObjectsInConstructionOrder)
{
    CoutCapture quiet;
    std::vector<Seen> log;
    Voxels a, b;
    LoggingRef a1(&a, "a1", log);
    LoggingRef b1(&b, "b1", log);
    LoggingRef a2(&a, "a2", log);
    LoggingRef b2(&b, "b2", log);

    a.init(2, 2, 2, 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].who, "a1");
    EXPECT_EQ(log[1].who, "a2");
    EXPECT_EQ(cache(b1), (std::array{0, 0, 0, 0, 0}));

    log.clear();
    b.init(3, 1, 1, 0);
    b.notify_refs();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ((std::array{log[0].who, log[1].who, log[2].who, log[3].who}), (std::array<std::string, 4>{"b1", "b2", "b1", "b2"}));
    EXPECT_EQ(cache(a2), (std::array{2, 2, 2, 4, 8}));
}

TEST(VoxelRef, RegistryOrderAndRemoval)
{
    const std::size_t before = refs.size();
    Voxels g;
    auto first = std::make_unique<VoxelRef>(&g);
    auto middle = std::make_unique<VoxelRef>(&g);
    auto last = std::make_unique<VoxelRef>(&g);
    EXPECT_EQ(tail_of_refs(before), (std::vector<VoxelRef*>{first.get(), middle.get(), last.get()}));

    middle.reset();
    EXPECT_EQ(tail_of_refs(before), (std::vector<VoxelRef*>{first.get(), last.get()}));

    // An object whose entry is already gone: one error line, the list unchanged.
    refs.erase(std::find(refs.begin(), refs.end(), first.get()));
    {
        CoutCapture out;
        first.reset();
        EXPECT_EQ(out.lines(), std::vector<std::string>{"VoxelRef destructor error for VoxelRef, not found in refs list"});
    }
    EXPECT_EQ(tail_of_refs(before), (std::vector<VoxelRef*>{last.get()}));

    // Whatever the object's class, the line names the base: it is printed while the base is destroyed.
    std::vector<Seen> log;
    auto derived = std::make_unique<LoggingRef>(&g, "d", log);
    refs.erase(std::find(refs.begin(), refs.end(), derived.get()));
    CoutCapture out;
    derived.reset();
    EXPECT_EQ(out.lines(), std::vector<std::string>{"VoxelRef destructor error for VoxelRef, not found in refs list"});
    last.reset();
    EXPECT_EQ(refs.size(), before);
}

TEST(VoxelRef, ObjectsMadeOrDestroyedDuringThePass)
{
    CoutCapture quiet;
    std::vector<Seen> log;
    Voxels g;
    LoggingRef maker(&g, "maker", log);
    std::unique_ptr<LoggingRef> made;
    maker.hook = [&] {
        if (!made) made = std::make_unique<LoggingRef>(&g, "made", log);
    };
    g.init(2, 2, 2, 0);
    ASSERT_EQ(log.size(), 1u); // the object made during the pass is not visited by it
    EXPECT_EQ(log[0].who, "maker");
    EXPECT_EQ(cache(*made), (std::array{2, 2, 2, 4, 8})); // its constructor cached the grid
    g.notify_refs();
    EXPECT_EQ(log.size(), 3u);

    // An update that destroys the objects after it: the pass ends where the list ends.
    maker.hook = [&] { made.reset(); };
    log.clear();
    g.notify_refs();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].who, "maker");
}

TEST(VoxelRef, CachesTheWholeCountOfALargeGrid)
{
    if (platform::max_grid_bytes() != 0) {
        GTEST_SKIP() << "this build bounds grid allocations";
    } else {
        // 2^31 voxels: lazily zeroed, so only the pages touched are ever mapped.
        CoutCapture quiet;
        Voxels g;
        VoxelRef r(&g);
        ASSERT_TRUE(g.init(1024, 1024, 2048, 0));
        EXPECT_EQ(r.size, std::int64_t{1} << 31);
        EXPECT_EQ(r.wxh, 1 << 20);
        EXPECT_EQ(r.size, g.size);
    }
}
