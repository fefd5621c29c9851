#include "platform/heap.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <sys/mman.h>

namespace platform {

namespace {
// Below this, calloc is cheaper than a mapping of its own.
constexpr std::size_t mapping_threshold = std::size_t{1} << 20;

std::atomic<std::uint64_t> grid_bound{KERDAL_MAX_GRID_BYTES};
} // namespace

std::uint64_t max_grid_bytes() noexcept { return grid_bound.load(std::memory_order_relaxed); }

std::uint64_t set_max_grid_bytes(std::uint64_t bytes) noexcept
{
    return grid_bound.exchange(bytes, std::memory_order_relaxed);
}

void* heap_alloc_zeroed(std::size_t bytes) noexcept
{
    if (bytes == 0) bytes = 1;
    const std::uint64_t bound = max_grid_bytes();
    if (bound != 0 && bytes > bound) return nullptr;
    if (bytes < mapping_threshold) return std::calloc(1, bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void heap_free(void* p, std::size_t bytes) noexcept
{
    if (!p) return;
    if (bytes == 0) bytes = 1;
    if (bytes < mapping_threshold)
        std::free(p);
    else
        munmap(p, bytes);
}

void heap_alloc_failed()
{
    std::cout << "  Error: HeapAlloc failed" << std::endl;
    std::exit(1);
}

HeapArray::HeapArray(std::size_t n)
{
    if (!try_allocate(n)) heap_alloc_failed();
}

bool HeapArray::try_allocate(std::size_t n) noexcept
{
    reset();
    if (n == 0) return true;
    void* p = heap_alloc_zeroed(n);
    if (!p) return false;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = n;
    return true;
}

} // namespace platform
