#include "platform/heap.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

TEST(HeapArray, SmallAndLargeArraysStartZeroed)
{
    for (std::size_t n : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
        platform::HeapArray a(n);
        ASSERT_TRUE(a) << n;
        EXPECT_EQ(a.size(), n);
        EXPECT_TRUE(std::all_of(a.data(), a.data() + n, [](std::uint8_t b) { return b == 0; })) << n;
        a[n - 1] = 7;  // writable to the last byte
        EXPECT_EQ(a[n - 1], 7);
    }
}

TEST(HeapArray, EmptyAndMoved)
{
    platform::HeapArray none(0);
    EXPECT_TRUE(none.empty());
    platform::HeapArray a(10);
    a[3] = 5;
    platform::HeapArray b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b[3], 5);
    EXPECT_EQ(b.size(), 10u);
}

TEST(HeapArray, HeldBytesFollowTheArrays)
{
    const std::uint64_t before = platform::heap_bytes_held();
    {
        platform::HeapArray small(100), large(std::size_t{2} << 20);
        EXPECT_EQ(platform::heap_bytes_held(), before + 100 + (std::size_t{2} << 20));
        platform::HeapArray moved = std::move(large);
        EXPECT_EQ(platform::heap_bytes_held(), before + 100 + (std::size_t{2} << 20));
        small.reset();
        EXPECT_EQ(platform::heap_bytes_held(), before + (std::size_t{2} << 20));
    }
    EXPECT_EQ(platform::heap_bytes_held(), before);
}

struct ChildResult {
    int status = -1;  // exit status, -1 when the child did not exit normally
    std::string out, err;
};

std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Runs body in a forked child with its own standard output and error; the
// child exits 0 when body returns.
ChildResult in_child(const std::function<void()>& body)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        body();
        std::cout.flush();
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    ChildResult r;
    r.out = drain(out[0]);
    r.err = drain(err[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    return r;
}

void expect_refused(const ChildResult& r)
{
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "  Error: HeapAlloc failed\n");
    EXPECT_EQ(r.err, "") << "nothing goes to standard error";
}

TEST(HeapArray, FailedAllocationReportsOnStandardOutputAndExits)
{
    // More than any address space can give.
    expect_refused(in_child([] { platform::HeapArray(std::size_t{1} << 62); }));
}

// Two arrays that each fit but together exceed what the process may have:
// the second is refused at once rather than granted and killed once used.
// Nothing is touched, so the mappings cost no memory.
TEST(HeapArray, RefusesWhatTogetherWithTheHeldArraysExceedsTheBudget)
{
    expect_refused(in_child([] {
        const std::uint64_t budget = platform::memory_budget();
        const auto each = static_cast<std::size_t>(budget / 5 * 3);
        platform::HeapArray first, second;
        if (!first.try_allocate(each)) return;  // exit status 0 fails the test
        if (second.try_allocate(each)) return;
        // Released memory counts no more.
        first.reset();
        if (!second.try_allocate(each)) return;
        platform::HeapArray third(each);
    }));
}

// A lowered data limit lowers the budget. The limit is raised again before
// anything else runs: a sanitizer's own bookkeeping needs room to go on.
TEST(HeapArray, TheDataLimitBoundsTheBudget)
{
    platform::memory_budget();  // what it reads once, it reads here
    const auto r = in_child([] {
        constexpr rlim_t limit = rlim_t{64} << 20;
        rlimit saved{};
        getrlimit(RLIMIT_DATA, &saved);
        rlimit data = saved;
        data.rlim_cur = std::min<rlim_t>(limit, data.rlim_max);
        if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(2);
        const std::uint64_t budget = platform::memory_budget();
        setrlimit(RLIMIT_DATA, &saved);
        _exit(budget <= limit ? 0 : 3);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Reading the limits costs two system calls: an allocation that fits the
// budget as last read must not read them again, one that does not must.
TEST(HeapArray, ReadsTheLimitsOnlyForWhatDoesNotFit)
{
    const std::uint64_t bound = platform::set_max_grid_bytes(0);
    platform::HeapArray first(16);
    const std::uint64_t before = platform::budget_reads();
    {
        std::vector<platform::HeapArray> many;
        for (int i = 0; i < 1000; ++i) many.emplace_back(64);
        platform::HeapArray large(std::size_t{3} << 20);
        EXPECT_EQ(platform::budget_reads(), before);
    }
    platform::HeapArray none;
    EXPECT_FALSE(none.try_allocate(std::size_t{1} << 62));
    EXPECT_EQ(platform::budget_reads(), before + 1);
    platform::set_max_grid_bytes(bound);
}

// Limits changed after the budget was read still hold: a raised one admits
// what the old one refused, and a lowered one refuses what it no longer
// admits. Each limit is restored before anything else is allocated.
TEST(HeapArray, LimitsChangedAfterTheBudgetWasReadStillHold)
{
    static constexpr rlim_t small = rlim_t{64} << 20;
    platform::memory_budget(); // what it reads once, it reads here
    const auto lowered = [](rlimit& saved) {
        getrlimit(RLIMIT_DATA, &saved);
        rlimit data = saved;
        data.rlim_cur = std::min<rlim_t>(small, data.rlim_max);
        return setrlimit(RLIMIT_DATA, &data) == 0;
    };
    const auto raised = in_child([&] {
        rlimit saved{};
        if (!lowered(saved)) _exit(2);
        const std::uint64_t budget = platform::memory_budget();
        setrlimit(RLIMIT_DATA, &saved);
        if (budget > small) _exit(3);
        platform::HeapArray a;
        _exit(a.try_allocate(static_cast<std::size_t>(small) * 2) ? 0 : 4);
    });
    EXPECT_EQ(raised.status, 0);
    const auto lower = in_child([&] {
        platform::HeapArray first(16); // the budget is read under the old limit
        rlimit saved{};
        if (!lowered(saved)) _exit(2);
        platform::HeapArray a;
        const bool granted = a.try_allocate(static_cast<std::size_t>(small) * 2);
        setrlimit(RLIMIT_DATA, &saved);
        _exit(granted ? 3 : 0);
    });
    EXPECT_EQ(lower.status, 0);
    EXPECT_EQ(lower.err, "");
}

} // namespace
