#pragma once
// Voxels eight at a time, for the scans that pass over clear and solid
// stretches of a grid a word at a time.
#include <bit>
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

// Eight rows of eight bytes as voxel_word reads them on a little-endian host
// (byte c of a row is bits 8c to 8c + 7), transposed in place: byte c of row
// r and byte r of row c change places. Sub-blocks are swapped across the
// diagonal with word masks, halving in size.
constexpr void transpose_8x8(std::uint64_t (&row)[8])
{
    const auto swap_across = [&row](int step, unsigned bits, std::uint64_t mask) {
        for (int r = 0; r < 8; ++r) {
            if (r & step) continue;
            const std::uint64_t t = ((row[r] >> bits) ^ row[r + step]) & mask;
            row[r] ^= t << bits;
            row[r + step] ^= t;
        }
    };
    swap_across(4, 32, 0x00000000FFFFFFFFull);
    swap_across(2, 16, 0x0000FFFF0000FFFFull);
    swap_across(1, 8, 0x00FF00FF00FF00FFull);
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
