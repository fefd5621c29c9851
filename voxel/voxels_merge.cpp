// Merging two grids and clearing internal voxels: the work of the merge
// command. A merge is one pass over the voxels both grids have (with maps, a
// table lookup per pair, blocks clear in both skipped). Clearing decides 64
// voxels of a row at a time, packs the decisions into bits by hand, eight
// bytes per word, and holds them one slice back so every decision reads the
// grid as it was.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "voxel/Voxels.h"
#include "voxel/voxel_words.h"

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

// Eight bytes that are each 0 or 1 as eight bits, the first byte lowest.
inline std::uint64_t pack8(const unsigned char* flags)
{
    return (voxel_word(flags) * 0x0102040810204080ull) >> 56;
}

// Eight bits as eight bytes, 0xFF where the bit is set.
inline std::uint64_t spread8(std::uint64_t bits)
{
    std::uint64_t x = (bits * byte_ones) & 0x8040201008040201ull;
    x = (x + byte_ones * 0x7F) & byte_highs;
    return (x >> 7) * 0xFF;
}

// One bit per inner voxel of a slice, rows packed without padding so thin
// grids cost no more than wide ones; read and written 64 bits at a time at
// any bit position.
class SliceBits {
public:
    explicit SliceBits(std::uint64_t bits) : words_((bits / 64 + 2) * 8) {}

    std::uint64_t load(std::uint64_t at, unsigned count) const
    {
        const std::uint64_t w = at >> 6;
        const unsigned shift = at & 63;
        std::uint64_t v = word(w) >> shift;
        if (shift + count > 64) v |= word(w + 1) << (64 - shift);
        return v & low_bits(count);
    }

    void store(std::uint64_t at, unsigned count, std::uint64_t v)
    {
        const std::uint64_t w = at >> 6;
        const unsigned shift = at & 63;
        const std::uint64_t mask = low_bits(count);
        set_word(w, (word(w) & ~(mask << shift)) | (v << shift));
        if (shift + count > 64) set_word(w + 1, (word(w + 1) & ~(mask >> (64 - shift))) | (v >> (64 - shift)));
    }

private:
    static std::uint64_t low_bits(unsigned count) { return count == 64 ? ~0ull : (1ull << count) - 1; }
    std::uint64_t word(std::uint64_t w) const { return voxel_word(words_.data() + w * 8); }
    void set_word(std::uint64_t w, std::uint64_t v) { store_voxel_word(words_.data() + w * 8, v); }

    platform::HeapArray words_;
};

// Clears the voxels of out (up to 64) whose bits are set.
void clear_marked(unsigned char* out, std::uint64_t bits, unsigned count)
{
    for (unsigned q = 0; q < count; q += 8, bits >>= 8) {
        const std::uint64_t byte = bits & 0xFF;
        if (byte == 0) continue;
        if (count - q >= 8) {
            store_voxel_word(out + q, voxel_word(out + q) & ~spread8(byte));
        } else {
            for (unsigned t = 0; t < count - q; ++t)
                if (byte >> t & 1) out[q + t] = 0;
        }
    }
}

// The decisions for up to 64 voxels of a row from fastest-axis index first on.
std::uint64_t decide(const RowSet& r, int first, unsigned count)
{
    alignas(8) unsigned char flags[64] = {};
    for (unsigned t = 0; t < count; ++t) flags[t] = interior(r, first + static_cast<int>(t));
    std::uint64_t bits = 0;
    for (unsigned q = 0; q < 64; q += 8) bits |= pack8(flags + q) << q;
    return bits;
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
    std::uint64_t count = 0;
    if (width >= 3 && height >= 3 && depth >= 3) {
        unsigned char* v = voxels.data();
        const std::size_t slice = static_cast<std::size_t>(wxh);
        const auto inner = static_cast<std::uint64_t>(width - 2);
        auto row_at = [&](int i, int j) {
            return v + static_cast<std::size_t>(i) * slice + static_cast<std::size_t>(j) * width;
        };

        // Every decision needs its row and the four face-adjacent rows as they
        // were before the call. A row's decisions wait in the mask until the
        // decisions of the row after it in the next slice are taken: that is
        // the last one to read it. So the mask holds one slice's worth.
        SliceBits pending((height - 2) * inner);
        for (int i = 1; i < depth - 1; ++i)
            for (int j = 1; j < height - 1; ++j) {
                const unsigned char* row = row_at(i, j);
                const RowSet r{row, row - width, row + width, row - slice, row + slice};
                unsigned char* above = row_at(i - 1, j);
                for (std::uint64_t c = 0; c < inner; c += 64) {
                    const auto n = static_cast<unsigned>(std::min<std::uint64_t>(64, inner - c));
                    const std::uint64_t bits = decide(r, static_cast<int>(1 + c), n);
                    count += static_cast<std::uint64_t>(std::popcount(bits));
                    const std::uint64_t at = static_cast<std::uint64_t>(j - 1) * inner + c;
                    const std::uint64_t waiting = pending.load(at, n);
                    if (waiting == 0 && bits == 0) continue;
                    clear_marked(above + 1 + c, waiting, n);
                    pending.store(at, n, bits);
                }
            }
        for (int j = 1; j < height - 1; ++j) {
            unsigned char* last = row_at(depth - 2, j);
            for (std::uint64_t c = 0; c < inner; c += 64) {
                const auto n = static_cast<unsigned>(std::min<std::uint64_t>(64, inner - c));
                clear_marked(last + 1 + c, pending.load(static_cast<std::uint64_t>(j - 1) * inner + c, n), n);
            }
        }
    }
    say("  removing ", count, " voxels");
}
