#pragma once
// Small numeric helpers of the geometry library: comparison for sorting,
// rounding, byte-order swaps for big-endian file fields, and angle helpers.
#include <cstdint>

#include "platform/byte_order.h"

// Three-way comparison in the form a sorting comparator takes:
// -1 when *a < *b, 0 when equal, 1 otherwise (NaN included).
int compare_doubles(const double* a, const double* b);

// floor(x + 0.5) as int; halves go up (-2.5 -> -2). Results beyond the
// range of int saturate at its ends, NaN gives 0.
int round_to_int(double x);

// Exchanges the two bytes of v.
constexpr std::uint16_t swap_bytes_16(std::uint16_t v) { return platform::reverse_bytes(v); }

// The double whose eight bytes are those of x in reverse order. Only bytes
// move, so every bit pattern survives; the result is for writing to a file.
constexpr double swap_bytes_double(double x) { return platform::reverse_bytes(x); }

// The shorter way between a and b on a cycle of length period.
double cyclic_distance(double a, double b, double period);

// x brought into [0, 2*pi] by whole turns; both ends may come back.
// An infinite angle gives NaN; very large ones are reduced by remainder.
double normalize_angle(double x);

// Angle of the direction (x, y) in radians, within [-pi, pi]. Unlike the
// two-argument arc tangent, (-1, 0) gives -pi and (0, 0) gives -pi/2.
double angle_of(double x, double y);
