/*
 * Tests Vector itself: when w is set to 1 or kept, equality, sign handling, rounding, the scalar
 * queries, normalize, max_axis, clamp, scale, swap_yz, stream output, operator>> and parse.
 * expect_same compares all four components exactly, including the sign of zero, so the tests pin w
 * as well as x, y and z. operator>> writes trace lines to std::cout, and
 * testing_support::CoutCapture collects them so they can be checked or kept quiet.
 */
#include "geometry/Vector.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Compares x, y, z and w exactly, telling +0 from -0.
void expect_same(const Vector& got, const Vector& want, const std::string& what)
{
    const double g[] = {got.x, got.y, got.z, got.w};
    const double e[] = {want.x, want.y, want.z, want.w};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g[i], e[i]) << what << " component " << i;
        // EXPECT_EQ treats -0 and +0 as equal, so the sign bit is compared on its own.
        EXPECT_EQ(std::signbit(g[i]), std::signbit(e[i])) << what << " sign of component " << i;
    }
}

// Goes through operator<<, which writes "[x, y, z, w]".
std::string text_of(const Vector& v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

// The three-value constructor sets w to 1. The four-value constructor and the copy keep the given
// w.
TEST(VectorWeight, ConstructorsSetOrTakeW)
{
    expect_same(Vector(1, 2, 3), Vector(1, 2, 3, 1), "three values");
    const Vector four(1, 2, 3, 0);
    EXPECT_EQ(four.w, 0);
    const Vector copy = four;
    EXPECT_EQ(copy.w, 0);
}

// Both operands have w 0, yet every result has w 1, because these operations build fresh vectors.
// As a worked example, the x of the cross product is (-2)(-6) − 3.5·5 = -5.5.
TEST(VectorWeight, EveryNewVectorHasWOne)
{
    const Vector a(1, -2, 3.5, 0);
    const Vector b(4, 5, -6, 0);
    struct Case { const char* name; Vector result; Vector expected; };
    const Case cases[] = {
        {"a + b", a + b, {5, 3, -2.5}},
        {"a - b", a - b, {-3, -7, 9.5}},
        {"-a", -a, {-1, 2, -3.5}},
        {"a * 2", a * 2, {2, -4, 7}},
        {"2 * a", 2 * a, {2, -4, 7}},
        {"a / 2", a / 2, {0.5, -1, 1.75}},
        {"cross", cross(a, b), {-2.0 * -6 - 3.5 * 5, 3.5 * 4 - 1 * -6.0, 1.0 * 5 - -2.0 * 4}},
        {"abs", abs(a), {1, 2, 3.5}},
        {"round", round(a), {1, -2, 4}},
    };
    for (const auto& c : cases) expect_same(c.result, c.expected, c.name);
}

// Each operation starts from (3, 0, 4, 7) and must leave w at 7. scale ignores its argument's w,
// and parse and operator>> overwrite only x, y and z.
TEST(VectorWeight, InPlaceOperationsKeepW)
{
    struct Case { const char* name; std::function<void(Vector&)> op; Vector expected; };
    const Case cases[] = {
        {"normalize", [](Vector& v) { v.normalize(); }, {0.6, 0, 0.8, 7}},
        {"clamp", [](Vector& v) { v.clamp(0, 3.5); }, {3, 0, 3.5, 7}},
        {"scale", [](Vector& v) { v.scale(Vector(2, 3, 4, 0)); }, {6, 0, 16, 7}},
        {"swap_yz", [](Vector& v) { v.swap_yz(); }, {3, 4, 0, 7}},
        {"parse", [](Vector& v) { v.parse("1,2,3"); }, {1, 2, 3, 7}},
        {"operator>>", [](Vector& v) {
             std::istringstream in("[1,2,3]");
             // Silences the six trace lines that operator>> prints.
             testing_support::CoutCapture quiet;
             in >> v;
         }, {1, 2, 3, 7}},
    };
    for (const auto& c : cases) {
        Vector v(3, 0, 4, 7);
        c.op(v);
        EXPECT_NEAR(v.x, c.expected.x, 1e-15) << c.name;
        EXPECT_NEAR(v.y, c.expected.y, 1e-15) << c.name;
        EXPECT_NEAR(v.z, c.expected.z, 1e-15) << c.name;
        EXPECT_EQ(v.w, 7) << c.name;
    }
}

// Only x, y and z are compared, and +0 equals -0. A NaN in any component makes == false and !=
// true, even when both sides hold the same NaN.
TEST(VectorCompare, IgnoresWAndFailsOnNaN)
{
    struct Case { Vector a, b; bool equal; };
    const Case cases[] = {
        {{1, 2, 3, 0}, {1, 2, 3, 1}, true},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{1, 2, 3}, {0, 2, 3}, false},
        {{1, 2, 3}, {1, 0, 3}, false},
        {{0.0, 0, 0}, {-0.0, 0, 0}, true},
        {{nan_value, 2, 3}, {nan_value, 2, 3}, false},
        {{1, 2, nan_value}, {1, 2, nan_value}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << text_of(c.a) << " " << text_of(c.b);
        EXPECT_EQ(c.a != c.b, !c.equal) << text_of(c.a) << " " << text_of(c.b);
    }
}

TEST(VectorSigns, NegationFlipsAndAbsClearsTheSignBit)
{
    // Negation flips the sign bit, so 0 becomes -0 and a NaN gains a set sign bit. abs clears the
    // bit, turning -0 into +0.
    expect_same(-Vector(0, 1, -2), Vector(-0.0, -1, 2), "negation");
    expect_same(abs(Vector(-0.0, -1, 2)), Vector(0, 1, 2), "abs");
    const Vector n = -Vector(nan_value, 0, 0);
    EXPECT_TRUE(std::isnan(n.x));
    EXPECT_TRUE(std::signbit(n.x));
}

TEST(VectorRound, HalvesGoUp)
{
    // Halves round toward positive infinity. -0.5 must come out as +0, since expect_same checks
    // the sign.
    expect_same(round(Vector(2.5, -2.5, -0.5)), Vector(3, -2, 0), "halves");
    expect_same(round(Vector(1.49, -1.51, 7)), Vector(1, -2, 7), "near halves");
}

TEST(VectorQueries, ProductsLengthsAndSums)
{
    const Vector a(1, 2, 3);
    // The worked numbers: 4 + 10 + 18 = 32, the difference (3, 4, 0) has length 5, and (3, 4, 12)
    // has length 13.
    EXPECT_EQ(a.dot(Vector(4, 5, 6)), 32);
    EXPECT_EQ(a.distance(Vector(4, 6, 3)), 5);
    EXPECT_EQ(a.distance_squared(Vector(4, 6, 3)), 25);
    EXPECT_EQ(Vector(3, 4, 12).length(), 13);
    EXPECT_EQ(Vector(3, 4, 12).length_squared(), 169);
    // sum ignores w: 1 + 2 − 4 = -1.
    EXPECT_EQ(Vector(1, 2, -4, 100).sum(), -1);
    // w never enters a query.
    EXPECT_EQ(Vector(1, 2, 3, 50).dot(Vector(1, 1, 1, 50)), 6);
    EXPECT_EQ(Vector(0, 0, 0, 9).length(), 0);
    expect_same(cross(Vector(1, 0, 0), Vector(0, 1, 0)), Vector(0, 0, 1), "x cross y");
    expect_same(cross(Vector(0, 1, 0), Vector(1, 0, 0)), Vector(0, 0, -1), "y cross x");
    // The dot product starts from +0, so negative zeros sum to +0.
    EXPECT_FALSE(std::signbit(Vector(-0.0, -0.0, -0.0).dot(Vector(1, 1, 1))));
    // Unlike dot, the sum of three -0 stays -0, so it must add the components without starting
    // from +0.
    EXPECT_TRUE(std::signbit(Vector(-0.0, -0.0, -0.0).sum()));
}

// normalize returns the length measured before scaling. A zero-length vector is left untouched,
// down to its negative zeros.
TEST(VectorNormalize, ReturnsTheOldLengthAndSkipsZero)
{
    struct Case { Vector in; double length; Vector out; };
    const Case cases[] = {
        {{3, 0, 4}, 5, {0.6, 0, 0.8}},
        {{0, 0, 0}, 0, {0, 0, 0}},
        {{-0.0, 0, -0.0}, 0, {-0.0, 0, -0.0}},
        {{0, -2, 0}, 2, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        Vector v = c.in;
        EXPECT_EQ(v.normalize(), c.length) << text_of(c.in);
        expect_same(v, c.out, text_of(c.in));
    }
}

// x or y wins only when strictly greater than both other components, and every tie goes to z.
// Comparisons are signed, not by magnitude. Any NaN makes a comparison false, so the result falls
// back to 2.
TEST(VectorMaxAxis, OnlyAStrictMaximumBeatsZ)
{
    struct Case { Vector v; int axis; };
    const Case cases[] = {
        {{3, 1, 2}, 0}, {{1, 3, 2}, 1}, {{1, 2, 3}, 2},
        {{1, 1, 0}, 2}, {{1, 2, 2}, 2}, {{2, 1, 2}, 2}, {{1, 1, 1}, 2},
        {{-1, -3, -2}, 0}, {{-3, -1, -2}, 1},
        {{nan_value, 1, 0}, 2}, {{1, nan_value, 0}, 2}, {{2, 1, nan_value}, 2}, {{1, 2, nan_value}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.max_axis(), c.axis) << text_of(c.v);
}

// With lo 1 and hi 0, 0.5 exceeds hi and becomes 0. -1 does not exceed hi but is below lo, so it
// becomes 1. 2 becomes 0.
TEST(VectorClamp, HiTestComesFirst)
{
    struct Case { Vector in; double lo, hi; Vector out; };
    const Case cases[] = {
        {{-1, 0.5, 2}, 0, 1, {0, 0.5, 1}},
        {{0.5, -1, 2}, 1, 0, {0, 1, 0}},
        {{0, 1, 0.25}, 0, 1, {0, 1, 0.25}},
    };
    for (const auto& c : cases) {
        Vector v = c.in;
        v.clamp(c.lo, c.hi);
        expect_same(v, c.out, text_of(c.in));
    }
}

TEST(VectorScaleAndSwap, ComponentWise)
{
    Vector v(2, 3, 4);
    v.scale(Vector(-1, 0.5, 10));
    expect_same(v, Vector(-2, 1.5, 40), "scale");
    v.swap_yz();
    expect_same(v, Vector(-2, 40, 1.5), "swap_yz");
}

// Output follows the stream's current formatting: the default six significant digits turn 1234567
// into 1.23457e+06. w is always written, and fixed precision applies to all four values.
TEST(VectorOutput, WritesAllFourInTheStreamFormat)
{
    struct Case { Vector v; const char* text; };
    const Case cases[] = {
        {{1, 2, 3}, "[1, 2, 3, 1]"},
        {{0.5, -2, 1e20}, "[0.5, -2, 1e+20, 1]"},
        {{1, 2, 3, 0}, "[1, 2, 3, 0]"},
        {{-0.0, 1e-5, 1234567, 0.25}, "[-0, 1e-05, 1.23457e+06, 0.25]"},
        {{1.0 / 3, 100000, 123456, 2}, "[0.333333, 100000, 123456, 2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.v), c.text);

    std::ostringstream os;
    os << std::fixed << std::setprecision(2) << Vector(1, 2.5, 1.0 / 3);
    EXPECT_EQ(os.str(), "[1.00, 2.50, 0.33, 1.00]");
}

// Every call prints a header, a character, three values and a character. In "[1 2 3]", the read
// that follows 1 takes '2' as the separator character, shifting the rest. Once the stream fails,
// later reads change nothing, so values keep their old contents and the last line shows the last
// character actually read. A number that fails to parse becomes 0.
TEST(VectorInput, PrintsSixLinesWhateverHappens)
{
    struct Case {
        const char* input;
        Vector expected;  // starts as (-5, -6, -7, 9)
        std::vector<std::string> lines;
        std::string rest;  // left in the stream
    };
    const Case cases[] = {
        {"[1,2,3]", {1, 2, 3, 9},
         {"Vector operator>>", "read char [", "read T[0]: 1", "read T[1]: 2", "read T[2]: 3", "read char ]"}, ""},
        {"  [1, 2, 3]\n", {1, 2, 3, 9},
         {"Vector operator>>", "read char [", "read T[0]: 1", "read T[1]: 2", "read T[2]: 3", "read char ]"}, "\n"},
        {"(0.5;-2e3;1e20)", {0.5, -2000, 1e20, 9},
         {"Vector operator>>", "read char (", "read T[0]: 0.5", "read T[1]: -2000", "read T[2]: 1e+20",
          "read char )"}, ""},
        // The written form has four values: the fourth stays in the stream.
        {"[1, 2, 3, 1]", {1, 2, 3, 9},
         {"Vector operator>>", "read char [", "read T[0]: 1", "read T[1]: 2", "read T[2]: 3", "read char ,"},
         " 1]"},
        // Blanks alone: the separator read eats the first digit of the next number.
        {"[1 2 3]", {1, 3, -7, 9},
         {"Vector operator>>", "read char [", "read T[0]: 1", "read T[1]: 3", "read T[2]: -7", "read char ]"}, ""},
        // A malformed number becomes 0; everything after it fails and keeps its value.
        {"[a,2,3]", {0, -6, -7, 9},
         {"Vector operator>>", "read char [", "read T[0]: 0", "read T[1]: -6", "read T[2]: -7", "read char ["}, "a,2,3]"},
        {"[1,2", {1, 2, -7, 9},
         {"Vector operator>>", "read char [", "read T[0]: 1", "read T[1]: 2", "read T[2]: -7", "read char ,"}, ""},
    };
    for (const auto& c : cases) {
        Vector v(-5, -6, -7, 9);
        std::istringstream in(c.input);
        std::vector<std::string> lines;
        {
            testing_support::CoutCapture capture;
            // The same stream comes back, so extractions can be chained.
            std::istream& returned = in >> v;
            EXPECT_EQ(&returned, &in) << c.input;
            lines = capture.lines();
        }
        EXPECT_EQ(lines, c.lines) << c.input;
        expect_same(v, c.expected, c.input);
        in.clear();
        const std::string rest(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(rest, c.rest) << c.input;
    }
}

// With no input, the character lines have no fixed content, so only their "read char " prefix is
// checked, using rfind at position 0. The three values keep their old contents.
TEST(VectorInput, EmptyStreamStillPrintsSixLines)
{
    Vector v(-5, -6, -7, 9);
    std::istringstream in("");
    testing_support::CoutCapture capture;
    in >> v;
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Vector operator>>");
    EXPECT_EQ(lines[2], "read T[0]: -5");
    EXPECT_EQ(lines[3], "read T[1]: -6");
    EXPECT_EQ(lines[4], "read T[2]: -7");
    EXPECT_EQ(lines[1].rfind("read char ", 0), 0u);
    EXPECT_EQ(lines[5].rfind("read char ", 0), 0u);
}

// ',' and '=' act as blanks, and at most three numbers are read; in "==7 8" the 8 is ignored. The
// first non-number becomes 0, and later components keep their old values. Empty text changes
// nothing.
TEST(VectorParse, CommasAndEqualsAreBlanks)
{
    struct Case { const char* text; Vector expected; };  // starts as (-5, -6, -7, 9)
    const Case cases[] = {
        {"1,2,3", {1, 2, 3, 9}},
        {"1 2 3", {1, 2, 3, 9}},
        {"=1=2=3", {1, 2, 3, 9}},
        {"4, 5, 6", {4, 5, 6, 9}},
        {"-1.5e2,,0.25==7 8", {-150, 0.25, 7, 9}},
        {"7=8", {7, 8, -7, 9}},
        {"1,2", {1, 2, -7, 9}},
        {"x=1", {0, -6, -7, 9}},
        {"1,y,3", {1, 0, -7, 9}},
        {"", {-5, -6, -7, 9}},
    };
    for (const auto& c : cases) {
        Vector v(-5, -6, -7, 9);
        const std::string text = c.text;
        testing_support::CoutCapture capture;
        v.parse(text);
        // Unlike operator>>, parse prints nothing, and the source string is left as it was.
        EXPECT_EQ(capture.text(), "") << c.text;
        expect_same(v, c.expected, c.text);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace
