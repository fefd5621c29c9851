#include "platform/heap.h"

#include "platform/console.h"
#include "platform/process_end.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <string>

namespace platform {

namespace {
// Below this, calloc is cheaper than a mapping of its own.
constexpr std::size_t mapping_threshold = std::size_t{1} << 20;
constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

std::atomic<std::uint64_t> grid_bound{KERDAL_MAX_GRID_BYTES};
std::atomic<std::uint64_t> held{0};

std::uint64_t soft_limit(int resource)
{
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return unbounded;
    return r.rlim_cur;
}

std::uint64_t physical_memory_and_swap()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return unbounded;
    const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    return (std::uint64_t{info.totalram} + info.totalswap) * unit;
}

// A limit file's number; "max" (cgroup v2) or anything unreadable is no bound.
std::uint64_t limit_in(const std::string& file)
{
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return unbounded;
}

// The smallest limit on the way from the process's cgroup up to the root of
// the hierarchy mounted at root: every ancestor's limit applies too. A
// namespaced path that the mount does not show still reaches the mount's root.
std::uint64_t cgroup_limit(const std::string& root, std::string path, const std::string& file)
{
    std::uint64_t limit = unbounded;
    for (;;) {
        limit = std::min(limit, limit_in(root + path + "/" + file));
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/") break;
        path.erase(slash);
    }
    return limit;
}

// The memory limit of the process's cgroup: memory.max under version 2,
// memory.limit_in_bytes under version 1.
std::uint64_t cgroup_memory_limit()
{
    std::ifstream in("/proc/self/cgroup");
    std::uint64_t limit = unbounded;
    std::string line;
    while (std::getline(in, line)) {
        // hierarchy-id:controllers:path
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (controllers == ",,") {
            for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                limit = std::min(limit, cgroup_limit(root, path, "memory.max"));
        } else if (controllers.find(",memory,") != std::string::npos) {
            limit = std::min(limit, cgroup_limit("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes"));
        }
    }
    return limit;
}

// The budget as last read: 0, which fits nothing, until the first read.
std::atomic<std::uint64_t> known_budget{0};
std::atomic<std::uint64_t> reads{0};

bool fits(std::size_t bytes, std::uint64_t budget) noexcept
{
    const std::uint64_t before = held.fetch_add(bytes, std::memory_order_relaxed);
    if (before <= budget && bytes <= budget - before) return true;
    held.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

// Counts bytes as held when they fit the budget with what is held already.
// The limits cost two system calls to read, so an allocation that fits the
// budget as last read does not read them again; one that does not, reads
// them afresh, since they may have been raised or lowered since.
bool reserve(std::size_t bytes) noexcept
{
    if (fits(bytes, known_budget.load(std::memory_order_relaxed))) return true;
    return fits(bytes, memory_budget());
}

} // namespace

std::uint64_t max_grid_bytes() noexcept { return grid_bound.load(std::memory_order_relaxed); }

std::uint64_t set_max_grid_bytes(std::uint64_t bytes) noexcept
{
    return grid_bound.exchange(bytes, std::memory_order_relaxed);
}

std::uint64_t memory_budget() noexcept
{
    // Machine and cgroup are read once; the limits, which a process can lower
    // for itself and its children, every time.
    static const std::uint64_t machine = [] {
        try {
            return std::min(physical_memory_and_swap(), cgroup_memory_limit());
        } catch (...) {
            return physical_memory_and_swap();
        }
    }();
    reads.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t budget = std::min({machine, soft_limit(RLIMIT_AS), soft_limit(RLIMIT_DATA)});
    known_budget.store(budget, std::memory_order_relaxed);
    return budget;
}

std::uint64_t budget_reads() noexcept { return reads.load(std::memory_order_relaxed); }

std::uint64_t heap_bytes_held() noexcept { return held.load(std::memory_order_relaxed); }

void* heap_alloc_zeroed(std::size_t bytes) noexcept
{
    if (bytes == 0) bytes = 1;
    const std::uint64_t bound = max_grid_bytes();
    if (bound != 0 && bytes > bound) return nullptr;
    if (!reserve(bytes)) return nullptr;
    void* p = nullptr;
    if (bytes < mapping_threshold) {
        p = std::calloc(1, bytes);
    } else {
        // Committed, not merely reserved: the kernel refuses here what it
        // could not back later.
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            p = nullptr;
        } else {
#ifdef MADV_HUGEPAGE
            madvise(p, bytes, MADV_HUGEPAGE);
#endif
        }
    }
    if (!p) held.fetch_sub(bytes, std::memory_order_relaxed);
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
    held.fetch_sub(bytes, std::memory_order_relaxed);
}

void heap_alloc_failed()
{
    // A write cut short here leaves no hidden file behind, and no thread
    // makes one from now on.
    remove_aside_files();
    say("  Error: HeapAlloc failed");
    std::fflush(nullptr);
    // Other threads may still be at work: no static object is destroyed
    // under them.
    _exit(1);
}

void report_exhausted_memory()
{
    std::set_new_handler([] { heap_alloc_failed(); });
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

std::uint64_t huge_page_fill_bytes(const HeapArray& a) noexcept
{
    return a.size() < mapping_threshold ? 0 : a.size() / 4;
}

void fit_huge_pages(HeapArray& a, std::uint64_t bytes_coming) noexcept
{
    // Only a mapping of its own has the advice to keep or withdraw.
    if (a.size() < mapping_threshold) return;
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    madvise(a.data(), a.size(), bytes_coming >= huge_page_fill_bytes(a) ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)bytes_coming;
#endif
}

void advise_huge_pages(void* p, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    const long size = sysconf(_SC_PAGESIZE);
    const auto page = static_cast<std::uintptr_t>(size > 0 ? size : 4096);
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace platform
