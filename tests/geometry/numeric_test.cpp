/*
 * Tests the numeric helpers in geometry/numeric.h with table-driven cases: byte swaps, cyclic
 * distance, angle reduction, a quadrant-aware angle, a three-way double compare and saturating
 * rounding. Each test loops over a local Case array and streams the inputs into the failure
 * message, so a failing row can be identified. Byte-level checks go through bytes_of and
 * from_bytes, which copy a double's storage with memcpy instead of reading it through a pointer
 * cast.
 */
#include "geometry/numeric.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The expected values below are built from these literals and compared exactly, so those
// comparisons pass only if normalize_angle works with the same rounded doubles.
constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

using Bytes = std::array<unsigned char, 8>;

// Returns the object representation in memory order. That order depends on the native byte order,
// which the static_assert in SwapBytesDouble pins to little-endian.
Bytes bytes_of(double x)
{
    Bytes b{};
    std::memcpy(b.data(), &x, sizeof x);
    return b;
}

// The inverse of bytes_of. It copies the eight bytes straight into a double, so NaN bit patterns
// in the tables reach the function under test without any arithmetic.
double from_bytes(const Bytes& b)
{
    double x;
    std::memcpy(&x, b.data(), sizeof x);
    return x;
}

// Besides the expected result, each row checks that swapping twice gives back the input. For
// example, 258 is 0x0102 and swaps to 0x0201, which is 513.
TEST(SwapBytes16, ExchangesTheTwoBytes)
{
    struct Case { std::uint16_t in, out; };
    const Case cases[] = {{258, 513}, {0x00FF, 0xFF00}, {0xFF00, 0x00FF}, {0x1234, 0x3412}, {0, 0}, {0xFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(swap_bytes_16(c.in), c.out) << c.in;
        EXPECT_EQ(swap_bytes_16(swap_bytes_16(c.in)), c.in) << c.in;
    }
}

// Results are compared as bytes, not as values, because a swapped pattern can be a NaN, which
// never compares equal, or a subnormal.
TEST(SwapBytesDouble, ReversesTheMemoryBytes)
{
    struct Case { Bytes in, out; };
    const Case cases[] = {
        // 0.01 on this (little-endian) machine.
        {{0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x84, 0x3F}, {0x3F, 0x84, 0x7A, 0xE1, 0x47, 0xAE, 0x14, 0x7B}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        // A signalling and a negative quiet NaN pattern.
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x7F}, {0x7F, 0xF0, 0, 0, 0, 0, 0, 0x01}},
        {{0, 0, 0, 0, 0, 0, 0xF8, 0xFF}, {0xFF, 0xF8, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const double swapped = swap_bytes_double(from_bytes(c.in));
        EXPECT_EQ(bytes_of(swapped), c.out);
        EXPECT_EQ(bytes_of(swap_bytes_double(swapped)), c.in);
    }
    // The table rows describe little-endian storage, so a big-endian build fails here at compile
    // time instead of reporting wrong bytes.
    static_assert(std::endian::native == std::endian::little);
    EXPECT_EQ(bytes_of(0.01), cases[0].in);
    EXPECT_EQ(bytes_of(swap_bytes_double(0.01)), cases[0].out);
    // 1.0 turns into a subnormal near 3.04e-319.
    const double one = swap_bytes_double(1.0);
    // The class is checked separately because the tolerance used on the next line is itself a
    // subnormal-sized number.
    EXPECT_EQ(std::fpclassify(one), FP_SUBNORMAL);
    EXPECT_NEAR(one, 3.04e-319, 0.01e-319);
}

// The result is the shorter way round the cycle. With 1 and 9 in period 10, the direct gap is 8
// and the wrap-around gap is 2, so the result is 2 in either order. Points one whole period apart,
// such as 0 and 10, give 0.
TEST(CyclicDistance, TakesTheShorterWayAround)
{
    struct Case { double a, b, period, expected; };
    const Case cases[] = {
        {1, 9, 10, 2}, {9, 1, 10, 2}, {0, 5, 10, 5}, {5, 0, 10, 5}, {3, 3, 10, 0},
        {0, 10, 10, 0}, {2, 4, 10, 2}, {0.25, 0.75, 1, 0.5}, {0, 7, 10, 3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(cyclic_distance(c.a, c.b, c.period), c.expected) << c.a << " " << c.b << " " << c.period;
}

// Expected values are chains of single two_pi additions or subtractions, compared exactly, so the
// function must reach its result through the same rounded steps. 4*pi+1 takes two subtractions.
// two_pi itself is kept as two_pi, while -two_pi becomes 0. NaN passes through unchanged.
TEST(NormalizeAngle, BringsTheAngleIntoOneTurnByWholeTurns)
{
    struct Case { double in, expected; };
    const Case cases[] = {
        {7, 7 - two_pi}, {-1, two_pi - 1}, {two_pi, two_pi}, {0, 0}, {1, 1},
        {4 * pi + 1, (4 * pi + 1 - two_pi) - two_pi}, {-two_pi, 0},
        {-3 * two_pi - 0.5, ((-3 * two_pi - 0.5 + two_pi) + two_pi) + two_pi + two_pi},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_angle(c.in), c.expected) << c.in;
    EXPECT_NEAR(normalize_angle(4 * pi + 1), 1, 1e-12);
    EXPECT_TRUE(std::isnan(normalize_angle(std::nan(""))));
}

// Infinities come back as NaN. Huge finite inputs must still land in the closed range from 0 to
// two_pi.
TEST(NormalizeAngle, EndsOnAnglesTheStepsCannotReduce)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(normalize_angle(inf)));
    EXPECT_TRUE(std::isnan(normalize_angle(-inf)));
    for (const double x : {1e300, -1e300, 1e17, -1e17, 12345678.9}) {
        const double r = normalize_angle(x);
        EXPECT_GE(r, 0) << x;
        EXPECT_LE(r, two_pi) << x;
    }
}

// Up to 2^24 turns the reduction is by whole steps, and their rounding is
// part of the result: 1e6 turns and 1 come back as 1.0000097, not 1. Only
// beyond that does a remainder come first.
TEST(NormalizeAngle, StepsUpToTwoToTheTwentyFourTurns)
{
    // The limit is 2^24 turns. Past it, the expected values come from fmod, with two_pi added for
    // negative inputs because fmod keeps the sign of the dividend.
    const double limit = 16777216.0 * two_pi;
    struct Case { double in, expected; };
    const Case cases[] = {
        {1e6 * two_pi + 1, 1.0000097003742709},
        {-1e6 * two_pi - 1, 5.2831756068053153},
        {limit, 0.0066617791983887287},
        {limit + 2, std::fmod(limit + 2, two_pi)},
        {-limit - 2, std::fmod(-limit - 2, two_pi) + two_pi},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_angle(c.in), c.expected) << c.in;
    EXPECT_NEAR(normalize_angle(1e6 * two_pi + 1), 1.0000097, 1e-7);
}

// The cases fix the argument order as x then y, along with the edge rules. (0, 0) gives -pi/2,
// (-1, 0) gives -pi where atan2 would give +pi, and a NaN x with y of 1 or -1 gives +pi/2 or
// -pi/2.
TEST(AngleOf, IsQuadrantAwareWithItsOwnAxisRules)
{
    struct Case { double x, y, expected; };
    const Case cases[] = {
        {1, 1, pi / 4}, {-1, 1, 3 * pi / 4}, {-1, -1, -3 * pi / 4}, {1, -1, -pi / 4},
        {-1, 0, -pi}, {1, 0, 0}, {0, 2, pi / 2}, {0, 0, -pi / 2}, {0, -2, -pi / 2},
        {std::nan(""), 1, pi / 2}, {std::nan(""), -1, -pi / 2},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(angle_of(c.x, c.y), c.expected) << c.x << " " << c.y;
}

TEST(CompareDoubles, OrdersAndTreatsNaNAsGreater)
{
    const double nan = std::nan("");
    struct Case { double a, b; int expected; };
    const Case cases[] = {{1, 2, -1}, {2, 2, 0}, {3, 2, 1}, {nan, 2, 1}, {2, nan, 1}, {nan, nan, 1}, {-0.0, 0.0, 0}};
    for (const auto& c : cases) EXPECT_EQ(compare_doubles(&c.a, &c.b), c.expected) << c.a << " " << c.b;
}

// Halves round toward positive infinity, so -2.5 gives -2 and -0.5 gives 0. Values beyond int,
// including infinity and 2147483647.5, saturate to INT_MAX or INT_MIN, and NaN gives 0.
TEST(RoundToInt, HalvesGoUpAndOutOfRangeSaturates)
{
    struct Case { double in; int expected; };
    const Case cases[] = {
        {2.5, 3}, {-2.5, -2}, {-0.5, 0}, {1.4, 1}, {-1.6, -2}, {0, 0},
        {2147483646.0, 2147483646}, {-2147483648.0, INT_MIN},
        {1e10, INT_MAX}, {-1e10, INT_MIN}, {2147483647.5, INT_MAX}, {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(round_to_int(c.in), c.expected) << c.in;
}

} // namespace
