#pragma once
// The voxel formats' own I/O: the one run-length codec of the run-coded
// formats and the depth-fastest walk of NRRD and VTK data parts, over the
// shared byte source and sink.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <system_error>
#include <type_traits>

#include "platform/byte_io.h"
#include "voxel/voxel_words.h"

// ---------------------------------------------------------------------------
// Run-length codec: (byte, length) pairs over the voxels in storage order,
// lengths 1 to 255 when written, 0 to 255 accepted when read.

// How a stored byte and a run byte correspond.
struct RunCoding {
    std::array<std::uint8_t, 256> to_file{};    // stored (masked) byte -> run byte
    std::array<std::uint8_t, 256> from_file{};  // run byte -> stored byte
    std::uint8_t mask = 0xFF;                   // stored bits that runs group by (writing)
};

// The run byte is the stored byte.
constexpr RunCoding identity_run_coding()
{
    RunCoding c;
    for (int b = 0; b < 256; ++b) {
        c.to_file[b] = static_cast<std::uint8_t>(b);
        c.from_file[b] = static_cast<std::uint8_t>(b);
    }
    return c;
}

// The run byte is (1 - stored) mod 256, its own inverse.
constexpr RunCoding complement_run_coding()
{
    RunCoding c;
    for (int b = 0; b < 256; ++b) {
        c.to_file[b] = static_cast<std::uint8_t>(1 - b);
        c.from_file[b] = static_cast<std::uint8_t>(1 - b);
    }
    return c;
}

// The run byte is the stored byte's low seven bits.
constexpr RunCoding low_seven_bits_run_coding()
{
    RunCoding c = identity_run_coding();
    c.mask = 0x7F;
    return c;
}

// What a decoded run does to its voxels.
enum class RunStore {
    fill,          // dest = decoded byte
    add_keep_top,  // dest = (dest & 0x80) + decoded byte, mod 256
    none,          // runs are checked and counted, nothing is stored
};

struct RunDecodeResult {
    enum class Status {
        complete,  // the runs covered exactly the count
        overrun,   // a run passed the end; covered is where it started
        ended,     // the input ended first (covered < count)
    };
    Status status = Status::complete;
    std::uint64_t covered = 0;                     // voxels the accepted runs covered
    std::array<bool, 256> bytes_seen{};            // run byte of every pair taken, overrun one included
    std::array<std::uint64_t, 256> voxels_by_byte{};  // voxels covered, by run byte
};

// Decodes pairs from src over count voxels at dest (dest may be null with
// RunStore::none). Takes no pair once count voxels are covered. With
// dest_zeroed (a freshly sized grid) runs of the stored byte 0 are skipped;
// either way the voxels past the covered ones keep what they held.
RunDecodeResult decode_runs(ByteSource& src, std::uint8_t* dest, std::uint64_t count, const RunCoding& coding,
                            RunStore store, bool dest_zeroed = false);

struct RunEncodeResult {
    std::uint64_t bytes = 0;                           // bytes written (2 per run)
    std::array<std::uint64_t, 256> voxels_by_value{};  // voxels, by masked stored byte
};

// Writes src as runs: a run ends where the masked byte changes or at 255.
RunEncodeResult encode_runs(std::span<const std::uint8_t> src, ByteSink& sink, const RunCoding& coding);

// ---------------------------------------------------------------------------
// Depth-fastest data parts (NRRD, VTK): the depth index varies fastest, then
// the width, the height slowest. Storage is a depth x (height * width) matrix
// and such a file holds its transpose: file position p is the voxel at storage
// index (p % depth) * plane + p / depth, plane being width * height.

// The storage indices of the file positions [first, first + count) are
// walked in tiles of 64 depths by 64 columns, each tile moved through two
// small buffers that stay in the first-level cache: every line of the grid
// and of the file block is touched in one burst, so neither a power-of-two
// plane (all rows of a tile in one cache set) nor a power-of-two depth costs
// a miss per voxel.

// Copies the voxels of file positions [first, first + count) into out.
void gather_depth_fastest(const std::uint8_t* storage, std::size_t depth, std::size_t plane, std::size_t first,
                          std::size_t count, std::uint8_t* out);

// A number as a stream writes it by default (six significant digits, as %g)
// where that text reads back as the value, in the value's own type; else the
// shortest text that does, so values the writer computed apart never print
// alike. at has room for 32 characters; returns the end.
//
// For a normal value the six-digit text reads back exactly when the shortest
// digits that do are at most six (then both are the same decimal: no two
// six-digit decimals lie within one unit of its last place), so the shortest
// digits are found first and laid out as %g would, or, when they are more, as
// the shortest text is: fixed unless the exponent form is shorter.
template <class Real>
    requires std::is_floating_point_v<Real>
char* put_default_number(char* at, Real value)
{
    // Below the normal range that unit is wide enough for several six-digit
    // texts: the one %g gives is read back.
    if (value != 0 && std::fabs(value) < std::numeric_limits<Real>::min()) {
        char* end = std::to_chars(at, at + 32, value, std::chars_format::general, 6).ptr;
        Real back{};
        if (std::from_chars(at, end, back).ec == std::errc{} && back == value) return end;
        return std::to_chars(at, at + 32, value).ptr;
    }
    char shortest[32];
    char* end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
    const char* p = shortest;
    const bool negative = *p == '-';
    if (negative) ++p;
    // inf and nan read the same in every form.
    if (*p < '0' || *p > '9') return std::copy(shortest, end, at);
    const std::ptrdiff_t exponent_form = end - p;
    char digits[20];
    int n = 0;
    digits[n++] = *p++;
    if (*p == '.')
        for (++p; *p != 'e'; ++p) digits[n++] = *p;
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    // %g takes the exponent form below 1e-4 and from 1e6 on; the shortest
    // text takes it where the fixed form would be longer.
    bool fixed = exponent >= -4 && exponent < 6;
    if (n > 6) {
        // An integer: its exact digits, as the closest of the texts as short.
        if (exponent >= n - 1) return std::to_chars(at, at + 32, value).ptr;
        fixed = (exponent < 0 ? n + 1 - exponent : n + 1) <= exponent_form;
    }
    if (!fixed) return std::copy(shortest, end, at);
    if (negative) *at++ = '-';
    if (exponent < 0) {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, -exponent - 1, '0');
        return std::copy(digits, digits + n, at);
    }
    const int whole = exponent + 1;
    at = std::copy(digits, digits + std::min(n, whole), at);
    if (n <= whole) return std::fill_n(at, whole - n, '0');
    *at++ = '.';
    return std::copy(digits + whole, digits + n, at);
}

// A header number in the same form, for a stream: o << read_back(x).
template <class Real>
struct ReadBackNumber {
    Real value;
};
template <class Real>
ReadBackNumber<Real> read_back(Real value)
{
    return {value};
}
template <class Real>
std::ostream& operator<<(std::ostream& o, ReadBackNumber<Real> n)
{
    char text[32];
    return o.write(text, put_default_number(text, n.value) - text);
}

// Writes encode(v) for each of count voxels of storage, in storage order.
template <class Encode>
void put_encoded(ByteSink& sink, const std::uint8_t* storage, std::size_t count, Encode encode)
{
    sink.put_generated(count, [&](std::uint8_t* block, std::size_t first, std::size_t n) {
        const std::uint8_t* from = storage + first;
        for (std::size_t i = 0; i < n; ++i) block[i] = encode(from[i]);
    });
}

// Writes count voxels of storage to out in depth-fastest order, a buffer at a
// time; map(block, n) may then change each buffer in place.
template <class Map>
void put_depth_fastest(std::ostream& out, const std::uint8_t* storage, std::size_t depth, std::size_t plane,
                       std::size_t count, Map map)
{
    ByteSink sink(out);
    sink.put_generated(count, [&](std::uint8_t* block, std::size_t first, std::size_t n) {
        gather_depth_fastest(storage, depth, plane, first, n, block);
        map(block, n);
    });
    sink.flush();
}

// How scatter_depth_fastest stores a byte.
enum class ScatterStore {
    assign,   // voxel = byte
    or_bits,  // voxel |= byte
};

// Stores in[0 .. count) as the voxels of file positions [first, first + count).
void scatter_depth_fastest(const std::uint8_t* in, std::size_t depth, std::size_t plane, std::size_t first,
                           std::size_t count, std::uint8_t* storage, ScatterStore store = ScatterStore::assign);
