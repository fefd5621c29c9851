#include "voxel/formats/voxel_io.h"

#include <algorithm>
#include <bit>
#include <cstring>

// ---------------------------------------------------------------------------
// Run decoding

namespace {

// first_bytes[n]: a word whose first n bytes in memory are all ones, the rest zero.
constexpr std::array<std::uint64_t, 9> first_bytes = [] {
    std::array<std::uint64_t, 9> masks{};
    constexpr std::uint64_t all = ~std::uint64_t{0};
    for (unsigned n = 1; n <= 8; ++n)
        masks[n] = all >> (64 - 8 * n);
    return masks;
}();

enum class Store { fill, fill_zeroed, add_keep_top, none };

// The pair loop for one way of storing, so the loop carries no test of it.
//
// Into a zeroed array a run of 1 to 8 voxels is one 8-byte store: its value in
// the run's bytes, zero in the ones after it. Those lie past the decoded
// voxels, where the array is still zero, so the store changes nothing beyond
// its run, whatever follows or if nothing does. Word stores start only where
// 8 bytes remain; longer runs are filled exactly, runs of zero skipped.
template <Store mode>
RunDecodeResult decode_pairs(ByteSource& src, std::uint8_t* dest, std::uint64_t count, const RunCoding& coding)
{
    RunDecodeResult r;
    const std::uint64_t word_end = count >= 8 ? count - 7 : 0;  // word stores start below this
    std::array<std::uint64_t, 256> words{};                      // run byte -> its stored byte 8 times
    if constexpr (mode == Store::fill_zeroed)
        for (int k = 0; k < 256; ++k) words[k] = byte_ones * coding.from_file[k];
    std::uint64_t p = 0;
    while (p < count) {
        const auto bytes = src.available(2);
        if (bytes.size() < 2) break;  // no pair left (a lone value byte is dropped)
        const std::uint8_t* b = bytes.data();
        const std::size_t n = bytes.size() & ~std::size_t{1};
        std::size_t i = 0;
        for (; i < n && p < count; i += 2) {
            const std::uint8_t run_byte = b[i];
            const std::uint64_t len = b[i + 1];
            r.bytes_seen[run_byte] = true;
            if (len > count - p) {
                src.consume(i + 2);
                r.status = RunDecodeResult::Status::overrun;
                r.covered = p;
                return r;
            }
            const std::uint8_t v = coding.from_file[run_byte];
            const auto size = static_cast<std::size_t>(len);
            if constexpr (mode == Store::fill) {
                if (len == 1)
                    dest[p] = v;
                else
                    std::memset(dest + p, v, size);
            } else if constexpr (mode == Store::fill_zeroed) {
                if (len - 1 < 8 && p < word_end)  // 1 to 8 (0 wraps around)
                    store_voxel_word(dest + p, words[run_byte] & first_bytes[len]);
                else if (v != 0)
                    std::memset(dest + p, v, size);
            } else if constexpr (mode == Store::add_keep_top) {
                for (std::uint64_t q = p; q < p + len; ++q)
                    dest[q] = static_cast<std::uint8_t>((dest[q] & 0x80) + v);
            }
            r.voxels_by_byte[run_byte] += len;
            p += len;
        }
        src.consume(i);
    }
    r.covered = p;
    r.status = p < count ? RunDecodeResult::Status::ended : RunDecodeResult::Status::complete;
    return r;
}

} // namespace

RunDecodeResult decode_runs(ByteSource& src, std::uint8_t* dest, std::uint64_t count, const RunCoding& coding,
                            RunStore store, bool dest_zeroed)
{
    switch (store) {
    case RunStore::fill:
        return dest_zeroed ? decode_pairs<Store::fill_zeroed>(src, dest, count, coding)
                           : decode_pairs<Store::fill>(src, dest, count, coding);
    case RunStore::add_keep_top:
        return decode_pairs<Store::add_keep_top>(src, dest, count, coding);
    case RunStore::none:
        break;
    }
    return decode_pairs<Store::none>(src, dest, count, coding);
}

// ---------------------------------------------------------------------------
// Run encoding

RunEncodeResult encode_runs(std::span<const std::uint8_t> src, ByteSink& sink, const RunCoding& coding)
{
    RunEncodeResult r;
    const std::uint8_t* s = src.data();
    const std::size_t n = src.size();
    if (n == 0) return r;
    const std::uint8_t mask = coding.mask;
    // Counted locally: the pair stores below cannot touch a local array.
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t pairs = 0;
    // Pairs go straight into the sink's buffer.
    std::span<std::uint8_t> space = sink.free_space(2);
    std::uint8_t* o = space.data();
    std::uint8_t* o_end = o + space.size();
    std::size_t start = 0;  // of the run not yet written
    // Writes the run [start, end), in pieces of at most 255.
    const auto emit = [&](std::size_t end) {
        const std::uint8_t v = s[start] & mask;
        std::size_t len = end - start;
        counts[v] += len;
        const std::uint8_t code = coding.to_file[v];
        if (o_end - o < 2 || len > 255) {
            for (;;) {
                if (o_end - o < 2) {
                    sink.commit(o);
                    space = sink.free_space(2);
                    o = space.data();
                    o_end = o + space.size();
                }
                if (len <= 255) break;
                o[0] = code;
                o[1] = 255;
                o += 2;
                len -= 255;
                ++pairs;
            }
        }
        o[0] = code;
        o[1] = static_cast<std::uint8_t>(len);
        o += 2;
        ++pairs;
        start = end;
    };
    // A run starts wherever the masked byte differs from the one before. Eight
    // such tests at a time give a word of run starts, taken lowest first: no
    // run waits for the end of the one before it to be found.
    std::size_t q = 1;
    const std::uint64_t mask_word = byte_ones * mask;
    for (; q + 8 <= n; q += 8) {
        const auto changes = [&](std::size_t at) { return voxel_word(s + at) ^ voxel_word(s + at - 1); };
        const std::uint64_t diff = changes(q) & mask_word;
        if (diff == 0) {
            // Within a long run: look 32 bytes ahead at a time.
            while (q + 40 <= n && ((changes(q + 8) | changes(q + 16) | changes(q + 24) | changes(q + 32)) &
                                   mask_word) == 0)
                q += 32;
            continue;
        }
        for (std::uint64_t starts = nonzero_bytes(diff); starts != 0; starts &= starts - 1)
            emit(q + static_cast<std::size_t>(std::countr_zero(starts) / 8));
    }
    for (; q < n; ++q)
        if (((s[q] ^ s[q - 1]) & mask) != 0) emit(q);
    emit(n);
    sink.commit(o);
    r.voxels_by_value = counts;
    r.bytes = 2 * pairs;
    return r;
}

// ---------------------------------------------------------------------------
// Depth-fastest reordering

namespace {

constexpr std::size_t tile = 64;

enum class Move { gather, scatter, scatter_or };

template <Move move>
void move_one(std::uint8_t* file_byte, std::uint8_t* voxel)
{
    if constexpr (move == Move::gather)
        *file_byte = *voxel;
    else if constexpr (move == Move::scatter)
        *voxel = *file_byte;
    else
        *voxel |= *file_byte;
}

// to[k][r] = from[r][k] for the rows r < rows and columns k < columns of two
// tile x tile arrays.
void transpose_tile(const std::uint8_t (&from)[tile][tile], std::uint8_t (&to)[tile][tile], std::size_t rows,
                    std::size_t columns)
{
    // Whole 8 x 8 blocks, then the strips of fewer than 8 rows or columns.
    const std::size_t rows8 = rows & ~std::size_t{7}, columns8 = columns & ~std::size_t{7};
    transpose_blocks(&from[0][0], tile, &to[0][0], tile, rows8, columns8);
    for (std::size_t k = 0; k < columns; ++k)
        for (std::size_t r = k < columns8 ? rows8 : 0; r < rows; ++r) to[k][r] = from[r][k];
}

// Positions [p, end) within one column: fewer than depth voxels, each in a
// plane of its own.
template <Move move>
void move_part_column(std::uint8_t* file, std::size_t first, std::uint8_t* storage, std::size_t depth,
                      std::size_t plane, std::size_t p, std::size_t end)
{
    for (; p < end; ++p) move_one<move>(file + (p - first), storage + (p % depth) * plane + p / depth);
}

// The whole columns [c0, c1); file holds position first at its start.
template <Move move>
void move_columns(std::uint8_t* file, std::size_t first, std::uint8_t* storage, std::size_t depth,
                  std::size_t plane, std::size_t c0, std::size_t c1)
{
    // by_depth[r][k]: depth db + r of column cb + k, as the storage holds it;
    // by_column[k][r]: the same voxel as the file holds it.
    alignas(64) std::uint8_t by_depth[tile][tile];
    alignas(64) std::uint8_t by_column[tile][tile];
    for (std::size_t cb = c0; cb < c1; cb += tile) {
        const std::size_t nc = std::min(tile, c1 - cb);
        for (std::size_t db = 0; db < depth; db += tile) {
            const std::size_t nd = std::min(tile, depth - db);
            std::uint8_t* column0 = file + (cb * depth - first) + db;
            if constexpr (move == Move::gather) {
                for (std::size_t r = 0; r < nd; ++r) std::memcpy(by_depth[r], storage + (db + r) * plane + cb, nc);
                transpose_tile(by_depth, by_column, nd, nc);
                for (std::size_t k = 0; k < nc; ++k) std::memcpy(column0 + k * depth, by_column[k], nd);
            } else {
                for (std::size_t k = 0; k < nc; ++k) std::memcpy(by_column[k], column0 + k * depth, nd);
                transpose_tile(by_column, by_depth, nc, nd);
                for (std::size_t r = 0; r < nd; ++r) {
                    std::uint8_t* row = storage + (db + r) * plane + cb;
                    if constexpr (move == Move::scatter)
                        std::memcpy(row, by_depth[r], nc);
                    else
                        for (std::size_t k = 0; k < nc; ++k) row[k] |= by_depth[r][k];
                }
            }
        }
    }
}

template <Move move>
void move_depth_fastest(std::uint8_t* file, std::uint8_t* storage, std::size_t depth, std::size_t plane,
                        std::size_t first, std::size_t count)
{
    if (count == 0 || depth == 0) return;
    if (depth == 1) {
        // File order is storage order.
        for (std::size_t i = 0; i < count; ++i) move_one<move>(file + i, storage + first + i);
        return;
    }
    const std::size_t end = first + count;
    // A column begun before first, whole columns, and one cut by the end.
    const std::size_t c0 = (first + depth - 1) / depth;
    const std::size_t c1 = std::max(c0, end / depth);
    move_part_column<move>(file, first, storage, depth, plane, first, std::min(end, c0 * depth));
    move_columns<move>(file, first, storage, depth, plane, c0, c1);
    move_part_column<move>(file, first, storage, depth, plane, std::max(first, c1 * depth), end);
}

} // namespace

void gather_depth_fastest(const std::uint8_t* storage, std::size_t depth, std::size_t plane, std::size_t first,
                          std::size_t count, std::uint8_t* out)
{
    // Gathering only reads the storage.
    move_depth_fastest<Move::gather>(out, const_cast<std::uint8_t*>(storage), depth, plane, first, count);
}

void scatter_depth_fastest(const std::uint8_t* in, std::size_t depth, std::size_t plane, std::size_t first,
                           std::size_t count, std::uint8_t* storage, ScatterStore store)
{
    // Scattering only reads the file bytes.
    auto* file = const_cast<std::uint8_t*>(in);
    if (store == ScatterStore::assign)
        move_depth_fastest<Move::scatter>(file, storage, depth, plane, first, count);
    else
        move_depth_fastest<Move::scatter_or>(file, storage, depth, plane, first, count);
}
