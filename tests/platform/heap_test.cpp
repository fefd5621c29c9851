#include "platform/heap.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(HeapArrayDeathTest, FailedAllocationReportsAndExits)
{
    // More than any address space can give.
    EXPECT_EXIT(platform::HeapArray(std::size_t{1} << 62), testing::ExitedWithCode(1),
                "");
}

} // namespace
