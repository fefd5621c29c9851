#pragma once
// Voxels eight at a time, for the scans that pass over clear and solid
// stretches of a grid a word at a time, and 8 x 8 blocks of them transposed
// for the axis reorderings.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A word's byte at the lowest address is its lowest eight bits: every mask,
// shift and bit packing built on voxel_word, here and in its users, counts
// on that, so the library builds for little-endian hosts only.
static_assert(std::endian::native == std::endian::little, "voxel words are read little-endian");

inline constexpr std::uint64_t byte_ones = 0x0101010101010101ull;
inline constexpr std::uint64_t byte_highs = 0x8080808080808080ull;

// The eight bytes from at on, in one word.
inline std::uint64_t voxel_word(const std::uint8_t* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Stores w as the eight bytes from at on, in the order voxel_word reads them.
inline void store_voxel_word(std::uint8_t* at, std::uint64_t w) { std::memcpy(at, &w, sizeof w); }

// An 8 x 8 block of bytes as eight words, one per row: byte c of row r is
// bits 8c to 8c + 7 of row[r].
struct Block8 {
    std::uint64_t row[8];
};

// The rows at at + r * stride.
inline Block8 load_block(const std::uint8_t* at, std::size_t stride)
{
    Block8 b;
    for (std::size_t r = 0; r < 8; ++r) b.row[r] = voxel_word(at + r * stride);
    return b;
}

inline void store_block(std::uint8_t* at, std::size_t stride, const Block8& b)
{
    for (std::size_t r = 0; r < 8; ++r) store_voxel_word(at + r * stride, b.row[r]);
}

// b transposed in place: byte c of row r becomes byte r of row c. Rows i and
// i + 1, then i and i + 2, then i and i + 4 swap the sub-blocks that lie across
// the diagonal, each swap three word operations under a mask. Written this way
// g++ and clang keep the rows in registers and pair two blocks in vector
// registers where a loop transposes side by side blocks.
constexpr void transpose(Block8& b)
{
    constexpr std::uint64_t ones = 0x00FF00FF00FF00FFull, twos = 0x0000FFFF0000FFFFull, fours = 0x00000000FFFFFFFFull;
    const auto swap = [&b](std::size_t i, std::size_t j, unsigned shift, std::uint64_t mask) {
        const std::uint64_t t = ((b.row[i] >> shift) ^ b.row[j]) & mask;
        b.row[j] ^= t;
        b.row[i] ^= t << shift;
    };
    for (std::size_t i = 0; i < 8; i += 2) swap(i, i + 1, 8, ones);
    for (std::size_t i : {0, 1, 4, 5}) swap(i, i + 2, 16, twos);
    for (std::size_t i = 0; i < 4; ++i) swap(i, i + 4, 32, fours);
}

// The block with rows from_stride apart from from on, transposed into the
// rows to_stride apart from to on. All rows are read before any is written,
// so to may be from.
inline void transpose_8x8(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to, std::size_t to_stride)
{
    Block8 b = load_block(from, from_stride);
    transpose(b);
    store_block(to, to_stride, b);
}

// The rows x columns bytes (both multiples of 8) with rows from_stride apart
// from from on, transposed into the rows to_stride apart from to on: byte k
// of row r lands as byte r of row k. Block after block along from's rows, so
// a strip of eight columns fills eight rows of to one block after the next.
inline void transpose_blocks(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to, std::size_t to_stride,
                             std::size_t rows, std::size_t columns)
{
    for (std::size_t r = 0; r < rows; r += 8)
        for (std::size_t k = 0; k < columns; k += 8)
            transpose_8x8(from + r * from_stride + k, from_stride, to + k * to_stride + r, to_stride);
}

// The high bit of every byte of w that is not zero, every other bit clear:
// eight byte tests in four word operations.
constexpr std::uint64_t nonzero_bytes(std::uint64_t w)
{
    constexpr std::uint64_t low7 = byte_ones * 0x7F;
    return (((w & low7) + low7) | w) & byte_highs;
}

// No byte of w is zero.
constexpr bool all_set(std::uint64_t w) { return nonzero_bytes(w) == byte_highs; }

// The eight voxels from at on and their neighbours one step, one row and one
// slice away on either side are all set: none of the eight has a clear face
// neighbour. Every neighbour read must lie inside the array.
inline bool solid_word(const std::uint8_t* at, std::int64_t row, std::int64_t plane)
{
    return all_set(voxel_word(at)) && all_set(voxel_word(at - 1)) && all_set(voxel_word(at + 1)) &&
           all_set(voxel_word(at - row)) && all_set(voxel_word(at + row)) && all_set(voxel_word(at - plane)) &&
           all_set(voxel_word(at + plane));
}
