// Merging two grids and clearing internal voxels: the work of the merge
// command. Each is a pass over whole rows that the compiler can vectorise.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "voxel/Voxels.h"

namespace {

// Voxels of this grid that other also has: a shorter other never reads out of its array.
std::size_t common_size(const Voxels& a, const Voxels& b)
{
    return static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(a.size, b.size)));
}

void merge_span(unsigned char* __restrict a, const unsigned char* __restrict b, std::size_t n, unsigned char overlap)
{
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char va = a[i], vb = b[i];
        a[i] = va == 0 ? vb : (vb != 0 ? overlap : va);
    }
}

// One map as a table over every byte value: the mapped low 8 bits, or
// missing (bit 8) when the value has no entry.
constexpr unsigned missing = 0x100;

std::vector<unsigned> map_table(const std::map<int, int>& map)
{
    std::vector<unsigned> table(256, missing);
    for (int v = 0; v < 256; ++v) {
        auto it = map.find(v);
        if (it != map.end()) table[v] = static_cast<unsigned char>(it->second);
    }
    return table;
}

// True when none of the n bytes of a and b is set.
bool all_clear(const unsigned char* a, const unsigned char* b, std::size_t n)
{
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= a[i] | b[i];
    return any == 0;
}

// Interior voxels of one row (fastest-axis index 1 to width - 2) whose six
// face neighbours are set, the rows given as they were before the call.
struct RowSet {
    const unsigned char* row;
    const unsigned char* prev_row;
    const unsigned char* next_row;
    const unsigned char* prev_slice;
    const unsigned char* next_slice;
};

inline bool interior(const RowSet& r, int k)
{
    return (r.row[k] != 0) & (r.row[k - 1] != 0) & (r.row[k + 1] != 0) & (r.prev_row[k] != 0) &
           (r.next_row[k] != 0) & (r.prev_slice[k] != 0) & (r.next_slice[k] != 0);
}

std::uint64_t count_interior(const RowSet& r, int width)
{
    std::uint32_t count = 0;
    for (int k = 1; k < width - 1; ++k) count += interior(r, k) ? 1u : 0u;
    return count;
}

void clear_interior(const RowSet& r, unsigned char* __restrict out, int width)
{
    for (int k = 1; k < width - 1; ++k) out[k] = interior(r, k) ? 0 : r.row[k];
}

} // namespace

void Voxels::merge(const Voxels& other, unsigned char overlap)
{
    say("Voxels::merge");
    const std::size_t n = common_size(*this, other);
    if (n > 0) merge_span(voxels.data(), other.voxels.data(), n, overlap);
}

bool Voxels::merge_with_maps(const Voxels& other, unsigned char overlap, const std::map<int, int>& map1,
                             const std::map<int, int>& map2)
{
    say("Voxels::merge_with_maps");
    const std::size_t n = common_size(*this, other);
    if (n == 0) return true;
    // One table over every (first, second) value pair: the merged byte, or
    // missing when the voxel's value is not in its map.
    const std::vector<unsigned> first = map_table(map1);
    const std::vector<unsigned> second = map_table(map2);
    std::vector<std::uint16_t> pair(256 * 256);
    for (unsigned va = 0; va < 256; ++va)
        for (unsigned vb = 0; vb < 256; ++vb)
            pair[va << 8 | vb] = static_cast<std::uint16_t>(va == 0 ? (vb == 0 ? 0u : second[vb]) : (vb == 0 ? first[va] : overlap));
    unsigned char* a = voxels.data();
    const unsigned char* b = other.voxels.data();

    // Blocks where both models are clear are skipped whole; the others are
    // merged without a branch per voxel. A block holding a missing value is
    // merged only up to it, so that voxel and every later one stay as read.
    constexpr std::size_t block = 256;
    unsigned char merged[block];
    for (std::size_t start = 0; start < n; start += block) {
        const std::size_t len = std::min(n - start, block);
        unsigned char* pa = a + start;
        const unsigned char* pb = b + start;
        if (all_clear(pa, pb, len)) continue;
        unsigned flags = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const unsigned r = pair[unsigned{pa[i]} << 8 | pb[i]];
            merged[i] = static_cast<unsigned char>(r);
            flags |= r;
        }
        if (!(flags & missing)) {
            std::memcpy(pa, merged, len);
            continue;
        }
        std::size_t stop = 0;
        while (!(pair[unsigned{pa[stop]} << 8 | pb[stop]] & missing)) ++stop;
        std::memcpy(pa, merged, stop);
        if (pa[stop] == 0)
            say("Error: found a value in the 2nd model that is not in the mapping: ", unsigned{pb[stop]});
        else
            say("Error: found a value in the 1st model that is not in the mapping: ", unsigned{pa[stop]});
        return false;
    }
    return true;
}

void Voxels::remove_internal_voxels()
{
    say("Voxels::remove_internal_voxels, size ", size);
    if (width < 3 || height < 3 || depth < 3) {
        say("  removing 0 voxels");
        return;
    }
    unsigned char* v = voxels.data();
    const std::size_t slice = static_cast<std::size_t>(wxh);
    auto at = [&](int i, int j) { return static_cast<std::size_t>(i) * slice + static_cast<std::size_t>(j) * width; };

    // Count first, on the untouched grid, noting the slices that lose voxels.
    std::uint64_t count = 0;
    std::vector<char> removes(static_cast<std::size_t>(depth), 0);
    for (int i = 1; i < depth - 1; ++i) {
        std::uint64_t in_slice = 0;
        for (int j = 1; j < height - 1; ++j) {
            const unsigned char* row = v + at(i, j);
            in_slice += count_interior({row, row - width, row + width, row - slice, row + slice}, width);
        }
        removes[static_cast<std::size_t>(i)] = in_slice != 0;
        count += in_slice;
    }
    say("  removing ", count, " voxels");
    if (count == 0) return;

    // Clear slice by slice. Decisions read the previous and the current slice
    // as they were before either was cleared: from copies where they were, and
    // in place where a slice lost nothing; the next slice is untouched yet.
    std::vector<unsigned char> prev_copy(slice);
    std::vector<unsigned char> cur_copy(slice);
    const unsigned char* prev = v;  // slice 0 is never cleared
    for (int i = 1; i < depth - 1; ++i) {
        unsigned char* cur = v + at(i, 0);
        if (!removes[static_cast<std::size_t>(i)]) {
            prev = cur;
            continue;
        }
        std::memcpy(cur_copy.data(), cur, slice);
        const unsigned char* next = v + at(i + 1, 0);
        for (int j = 1; j < height - 1; ++j) {
            const std::size_t r = static_cast<std::size_t>(j) * width;
            const unsigned char* row = cur_copy.data() + r;
            clear_interior({row, row - width, row + width, prev + r, next + r}, cur + r, width);
        }
        std::swap(prev_copy, cur_copy);
        prev = prev_copy.data();
    }
}
