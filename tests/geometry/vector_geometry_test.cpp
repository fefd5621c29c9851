/*
 * Tests the free functions and members in geometry/vector_geometry.h: point orientation, segment
 * intersection, axis rotation, orthogonalization, angle_xz, the std::rand-based random helpers,
 * and the cross- and outer-product matrix builders. Messages and tolerant comparisons come from
 * geometry_expect's text_of and expect_vector. The random tests reseed srand and replay the draws,
 * so they depend on the platform's rand sequence and on exactly how many draws each helper takes.
 * Segment intersection is cross-checked over a whole integer grid against an exact reference
 * defined here.
 */
#include "geometry/vector_geometry.h"

#include "tests/geometry/geometry_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace geometry_expect;

constexpr double pi = 3.141592653589793;

// The rows fix the return codes. 1 means Q is left of the line from T to P, and -1 means right.
// When Q is collinear, 0 means it lies between T and P, 2 means beyond P, and -2 means behind T.
// Offsets of 1e-7 still count as collinear, while 1e-5 does not. When T and P coincide, any Q
// other than that point gives 2.
TEST(VectorOrientation, TurnsAndCollinearCases)
{
    struct Case { Vector t, p, q; int expected; };
    const Vector o(0, 0, 0);
    const Vector x(1, 0, 0);
    const Vector same(1, 1, 1);
    const Case cases[] = {
        {o, x, {0, 1, 0}, 1},
        {o, x, {0, -1, 0}, -1},
        {o, x, {0.5, 0, 0}, 0},
        {o, x, {2, 0, 0}, 2},
        {o, x, {-1, 0, 0}, -2},
        {o, x, {0.5, 1e-7, 0}, 0},   // within the tolerance
        {o, x, {0.5, -1e-7, 0}, 0},
        {o, x, {0.5, 1e-5, 0}, 1},
        {o, x, {1, 0, 3}, 0},        // P in x and y, but the dot products decide
        {o, x, {-1, 0, 3}, -2},
        {o, x, {0, 0, 0}, 0},        // Q is T
        {o, x, {1, 0, 0}, 0},        // Q is P
        {same, same, {1, 1, 1}, 0},
        {same, same, {1, 1, 2}, 2},
        {same, same, {5, -3, 0}, 2},
        // Only x and y make the turn.
        {{0, 0, 7}, {0, 1, -7}, {-1, 0, 100}, 1},
        {{1, 1, 0}, {3, 3, 0}, {2, 2.5, 0}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.t.orientation(c.p, c.q), c.expected) << text_of(c.t) << " " << text_of(c.p) << " " << text_of(c.q);
}

// The result is an int, 1 or 0. Segments are closed, so touching at an endpoint counts, and
// one-point segments are handled as points.
TEST(SegmentsIntersect, ExamplesAndOnePointSegments)
{
    struct Case { Vector a, b, c, d; int expected; };
    const Case cases[] = {
        {{0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 1},  // crossing diagonals
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0},  // parallel
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 2, 0}, 0},  // a T that stops short
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 2, 0}, 1},  // a T that touches
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 1},  // a point on the other segment
        {{3, 0, 0}, {3, 0, 0}, {0, 0, 0}, {2, 0, 0}, 0},  // a point off it
        {{0, 0, 0}, {2, 2, 0}, {1, 1, 0}, {1, 1, 0}, 1},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1},
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0},
        {{0, 0, 0}, {3, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1},  // collinear, one inside the other
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0},  // collinear, apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segments_intersect(c.a, c.b, c.c, c.d), c.expected)
            << text_of(c.a) << text_of(c.b) << " " << text_of(c.c) << text_of(c.d);
    }
}

// Exact closed-segment test on integer points in the x-y plane.
int sign_of_turn(int ax, int ay, int bx, int by, int cx, int cy)
{
    // Coordinate differences are widened to long before multiplying. The expression (t > 0) - (t <
    // 0) then turns the cross product into -1, 0 or 1.
    const long t = static_cast<long>(bx - ax) * (cy - ay) - static_cast<long>(by - ay) * (cx - ax);
    return (t > 0) - (t < 0);
}

// A point is on the segment when it is collinear with it and inside its bounding box. This also
// covers a segment whose two ends are equal.
bool on_segment(int ax, int ay, int bx, int by, int px, int py)
{
    return sign_of_turn(ax, ay, bx, by, px, py) == 0 && std::min(ax, bx) <= px && px <= std::max(ax, bx) &&
           std::min(ay, by) <= py && py <= std::max(ay, by);
}

using Point = std::array<int, 2>;

// There is a proper crossing when each segment's ends lie strictly on opposite sides of the other.
// Otherwise the segments meet only if some endpoint lies on the other segment, which covers
// collinear overlap, touching, and one-point segments.
bool exact_intersect(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const int o1 = sign_of_turn(a[0], a[1], b[0], b[1], c[0], c[1]);
    const int o2 = sign_of_turn(a[0], a[1], b[0], b[1], d[0], d[1]);
    const int o3 = sign_of_turn(c[0], c[1], d[0], d[1], a[0], a[1]);
    const int o4 = sign_of_turn(c[0], c[1], d[0], d[1], b[0], b[1]);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return on_segment(a[0], a[1], b[0], b[1], c[0], c[1]) || on_segment(a[0], a[1], b[0], b[1], d[0], d[1]) ||
           on_segment(c[0], c[1], d[0], d[1], a[0], a[1]) || on_segment(c[0], c[1], d[0], d[1], b[0], b[1]);
}

// A 4 by 4 grid gives 16 points and 65536 ordered quadruples. This includes degenerate segments
// and both directions of every segment.
TEST(SegmentsIntersect, AgreesWithAnExactTestOnSmallIntegerPoints)
{
    constexpr int side = 4;
    std::vector<Point> points;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) points.push_back({i, j});
    int mismatches = 0;
    for (const auto& a : points)
        for (const auto& b : points)
            for (const auto& c : points)
                for (const auto& d : points) {
                    const int want = exact_intersect(a, b, c, d) ? 1 : 0;
                    const int got = segments_intersect(Vector(a[0], a[1], 0), Vector(b[0], b[1], 0),
                                                       Vector(c[0], c[1], 0), Vector(d[0], d[1], 0));
                    // The && only increments the counter on a mismatch. Every mismatch is counted,
                    // but only the first ten are printed, to keep the output bounded.
                    if (got != want && ++mismatches <= 10) {
                        ADD_FAILURE() << "(" << a[0] << "," << a[1] << ")-(" << b[0] << "," << b[1] << ") and ("
                                      << c[0] << "," << c[1] << ")-(" << d[0] << "," << d[1] << "): got " << got;
                    }
                }
    EXPECT_EQ(mismatches, 0);
}

// Right-hand rule, the other way from set_rotate_axis on a column.
TEST(VectorRotate, TurnsByTheRightHandRule)
{
    struct Case { Vector v, axis; double angle; Vector expected; };
    // A quarter turn about z takes x to y, about x takes y to z, and about y takes z to x. A
    // vector lying on the axis comes back unchanged.
    const Case cases[] = {
        {{1, 0, 0, 5}, {0, 0, 1}, pi / 2, {0, 1, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, pi / 2, {0, 0, 1, 1}},
        {{0, 0, 1}, {0, 1, 0}, pi / 2, {1, 0, 0, 1}},
        {{1, 0, 0}, {0, 0, 1}, -pi / 2, {0, -1, 0, 1}},
        {{1, 2, 3}, {0, 0, 1}, pi, {-1, -2, 3, 1}},
        {{2, 0, 0}, {1, 0, 0}, 1.0, {2, 0, 0, 1}},  // on the axis
    };
    for (const auto& c : cases) {
        Vector v = c.v;
        v.rotate(c.axis, c.angle);
        expect_vector(v, c.expected, text_of(c.v), 1e-15);
    }
    // The same turn as a row vector through the axis matrix.
    Matrix about;
    // (1, 2, 2) has length 3, so k is a unit axis. The row vector times the axis matrix must match
    // the in-place rotate, comparing x, y and z only.
    const Vector k = Vector(1, 2, 2) / 3;
    about.set_rotate_axis(k, 0.7);
    Vector v(0.3, -1, 2);
    const Vector row = v * about;
    v.rotate(k, 0.7);
    expect_vector(v, Vector(row.x, row.y, row.z), "row form", 1e-15);
}

// n is unit length in both checks. For u = (2, 1, -1), the dot product with n is 3/√2, so (1.5,
// 1.5, 0) is removed, leaving (0.5, -0.5, -1).
TEST(VectorOrthogonalize, RemovesTheComponentAlongN)
{
    Vector v(1, 2, 3, 0);
    v.orthogonalize(Vector(0, 0, 1));
    expect_vector(v, Vector(1, 2, 0), "along z");
    Vector u(2, 1, -1);
    const Vector n = Vector(1, 1, 0) / std::sqrt(2.0);
    u.orthogonalize(n);
    EXPECT_NEAR(u.dot(n), 0, 1e-15);
    expect_vector(u, Vector(0.5, -0.5, -1), "diagonal", 1e-15);
}

// Opposite differences, such as (1, 0, 1) and (-1, 0, -1), give the same angle. A pure-y or zero
// difference gives -pi/2. The -0.0 row is compared with EXPECT_NEAR, so its sign is not checked.
TEST(VectorAngleXZ, OppositeDirectionsShareAnAngle)
{
    struct Case { Vector difference; double expected; };
    const Case cases[] = {
        {{0, 5, 0}, -pi / 2}, {{1, 0, 1}, pi / 4},  {{-1, 0, -1}, pi / 4}, {{1, 7, -1}, -pi / 4},
        {{0, 0, 3}, pi / 2},  {{0, 0, -3}, -pi / 2}, {{0, 0, 0}, -pi / 2},  {{-2, 0, 0}, -0.0},
    };
    const Vector from(1, -2, 3);
    for (const auto& c : cases) {
        EXPECT_NEAR(from.angle_xz(from + c.difference), c.expected, 1e-15) << text_of(c.difference);
    }
}

// The seeds suit glibc's generator: the first draw modulo 32768 is 0 or 32767.
TEST(UniformRandom, ReachesBothEnds)
{
    // The first draw is asserted first, so on a platform with another rand sequence the test stops
    // before checking the end values. With the draw scaled by 32767, a draw of 0 maps to 2 and a
    // draw of 32767 maps to 4.
    struct Case { unsigned seed; int first_draw; double expected; };
    const Case cases[] = {{120632, 0, 2}, {70403, 32767, 4}};
    for (const auto& c : cases) {
        std::srand(c.seed);
        ASSERT_EQ(std::rand() % 32768, c.first_draw) << "seed " << c.seed;
        // Reseeding makes uniform_random see the same first draw that was just checked.
        std::srand(c.seed);
        EXPECT_EQ(uniform_random(2, 4), c.expected) << "seed " << c.seed;
    }
    std::srand(3);
    for (int i = 0; i < 1000; ++i) {
        const double r = uniform_random(-1, 0.5);
        EXPECT_GE(r, -1);
        EXPECT_LE(r, 0.5);
    }
}

// Replays the draws after the call: it takes them in pairs, and only the
// first pair inside the unit circle makes the sample.
TEST(GaussianRandom, DrawsPairsUntilOneFallsInside)
{
    int seeds_with_a_rejected_pair = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::srand(seed);
        const double sample = gaussian_random();
        // The draw taken right after the call marks where the helper stopped. It is compared below
        // to show that the call used exactly draws.size() draws.
        const int next = std::rand();

        std::srand(seed);
        std::vector<int> draws;
        double expected = 0;
        for (;;) {
            draws.push_back(std::rand());
            draws.push_back(std::rand());
            // This is the same mapping of a draw onto -1 to 1 that uniform_random's end-value test
            // shows.
            const double u = 2 * ((draws[draws.size() - 2] % 32768) / 32767.0) - 1;
            const double v = 2 * ((draws.back() % 32768) / 32767.0) - 1;
            const double s = u * u + v * v;
            // This is the polar method. A pair is rejected when it falls outside the unit circle,
            // or when s is 0, where log(s)/s has no finite value. The sample uses v, the second
            // draw of the accepted pair.
            if (s <= 1 && s != 0) {
                expected = v * std::sqrt(-2 * std::log(s) / s);
                break;
            }
        }
        if (draws.size() > 2) ++seeds_with_a_rejected_pair;
        EXPECT_EQ(std::rand(), next) << "seed " << seed << ": the call took other than " << draws.size() << " draws";
        EXPECT_DOUBLE_EQ(sample, expected) << "seed " << seed;
    }
    // At least eleven of the 200 seeds must hit a rejected pair, so the retry path is actually
    // exercised.
    EXPECT_GT(seeds_with_a_rejected_pair, 10);
}

// set_random and set_random_direction leave w as it was. set_random_in_ball sets w to 1 and must
// return a point strictly inside the unit ball.
TEST(RandomVectors, RangesLengthsAndWeight)
{
    std::srand(17);
    for (int i = 0; i < 200; ++i) {
        Vector box(0, 0, 0, 3);
        box.set_random(-2, 5);
        for (double c : {box.x, box.y, box.z}) {
            EXPECT_GE(c, -2);
            EXPECT_LE(c, 5);
        }
        EXPECT_EQ(box.w, 3);

        Vector direction(0, 0, 0, 3);
        direction.set_random_direction();
        EXPECT_NEAR(direction.length(), 1, 1e-15);
        EXPECT_EQ(direction.w, 3);

        Vector ball(0, 0, 0, 3);
        ball.set_random_in_ball();
        EXPECT_LT(ball.length(), 1);
        EXPECT_EQ(ball.w, 1);
    }
    // Each component comes from its own draw, in order.
    std::srand(23);
    const double first = uniform_random(0, 1), second = uniform_random(0, 1), third = uniform_random(0, 1);
    std::srand(23);
    Vector v;
    v.set_random(0, 1);
    expect_vector(v, Vector(first, second, third), "draw order");
}

TEST(VectorMatrices, CrossAndOuterProducts)
{
    const Vector v(1, 2, 3);
    // (1, 2, 3) × (4, 5, 6) = (2·6 − 3·5, 3·4 − 1·6, 1·5 − 2·4) = (-3, 6, -3). Entry 15, the
    // homogeneous corner, is 1.
    expect_vector(cross_product_matrix(v) * Vector(4, 5, 6, 1), Vector(-3, 6, -3, 1), "cross product");
    EXPECT_EQ(cross_product_matrix(v).m[15], 1);
    const Matrix outer = outer_product_matrix(v);
    const Matrix expected(1, 2, 3, 2, 4, 6, 3, 6, 9);
    // All 16 entries are compared, so the unused fourth row and column are checked as well as the
    // 3 by 3 block of v times its transpose.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(outer.m[i], expected.m[i]) << "entry " << i;
    expect_vector(outer * Vector(1, 0, 0, 0), Vector(1, 2, 3, 0), "outer product times x");
}

} // namespace
