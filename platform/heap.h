#pragma once
// Zero-filling allocator for voxel arrays (the stand-in for the process heap).
#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {

// Upper bound on one allocation, 0 for none. It starts at the build's
// KERDAL_MAX_GRID_BYTES: the fuzz build sets one so a small file whose header
// asks for a huge grid is refused, not obeyed.
std::uint64_t max_grid_bytes() noexcept;
// Sets the bound (tests); returns the one it replaces.
std::uint64_t set_max_grid_bytes(std::uint64_t bytes) noexcept;

// What this process may have in all: physical memory plus swap, or less where
// the address-space or data-size limit or the process's memory cgroup says so.
// Every call reads the limits afresh; allocations use the budget as last
// read and read it again only when an allocation does not fit that.
std::uint64_t memory_budget() noexcept;
// How often the limits have been read so far (for tests).
std::uint64_t budget_reads() noexcept;
// Bytes of the arrays this heap holds now.
std::uint64_t heap_bytes_held() noexcept;

// Raw interface: zero-filled memory, or nullptr when it cannot be had. An
// allocation that, with the arrays already held, exceeds memory_budget() is
// refused before any page of it exists: granted, it would be killed later.
void* heap_alloc_zeroed(std::size_t bytes) noexcept;
void heap_free(void* p, std::size_t bytes) noexcept;

// Prints "  Error: HeapAlloc failed" and ends the program with status 1.
[[noreturn]] void heap_alloc_failed();
// Makes every other allocation that cannot be had (buffers, texts) end the
// program the same way, instead of an exception that would abort it with a
// message on standard error.
void report_exhausted_memory();

// An owned, zero-filled byte array. Large arrays come from anonymous mappings
// on transparent huge pages, so they are zeroed lazily and page faults stay few.
class HeapArray {
public:
    HeapArray() noexcept = default;
    // Allocates n zeroed bytes; on failure reports and exits (see above).
    explicit HeapArray(std::size_t n);
    // Allocates n zeroed bytes; on failure stays empty and returns false.
    bool try_allocate(std::size_t n) noexcept;

    HeapArray(HeapArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    HeapArray& operator=(HeapArray&& o) noexcept
    {
        if (this != &o) {
            reset();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() { reset(); }

    void reset() noexcept
    {
        if (data_) heap_free(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return data_ == nullptr; }
    explicit operator bool() const noexcept { return data_ != nullptr; }
    std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Huge pages make a large array cheap to fill but cost 2 MB for every page
// that a write reaches, so they pay only when what is written fills a good
// part of the array: the bytes that must be known to come for them, a
// quarter of the array (0 for a small array, which never has them).
std::uint64_t huge_page_fill_bytes(const HeapArray& a) noexcept;
// Keeps a fresh array's huge pages when bytes_coming reach
// huge_page_fill_bytes(a), withdraws them otherwise. Pages already touched
// keep what they got: call it before the first write.
void fit_huge_pages(HeapArray& a, std::uint64_t bytes_coming) noexcept;
// Asks huge pages for the whole pages of any buffer [p, p + bytes) that is
// about to be filled at once (before the first write; a hint only).
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

} // namespace platform
