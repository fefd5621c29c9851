/*
 * Tests the Matrix and Vector types: row-major storage at m[row * 4 + col], the constructors and
 * builders, column and row products, the senses of the rotation builders, set_align, and the
 * determinant, adjugate and inverse together with the exact lines they print to cout. Several
 * tests compare printed lines exactly, so a change to the trace output of compute_determinant,
 * compute_adjoint or compute_inverse must be matched here. The inverse tests also fix the refusal
 * contract: the returning overload gives back a copy of its input, and the overload with a target
 * returns false and leaves the target untouched. counts_as_singular is tested on its own, with the
 * determinant and the block size passed in.
 */
#include "geometry/Matrix.h"

#include "tests/geometry/geometry_expect.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace geometry_expect;

constexpr double pi = 3.141592653589793;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The tests compare matrices byte for byte with memcmp and copy them freely, which these asserts
// make well defined.
static_assert(std::is_trivially_copyable_v<Matrix>);
static_assert(std::is_trivially_copyable_v<Vector>);

Matrix diagonal(double a, double b, double c, double d)
{
    return {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d};
}

TEST(MatrixConstruct, EntriesInRowMajorOrder)
{
    // The default constructor gives the identity.
    expect_entries(Matrix(), diagonal(1, 1, 1, 1), "default");
    // Nine values fill the upper-left 3x3 block row by row and leave the rest as in the identity.
    expect_entries(Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9), Matrix(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1), "nine");
    // Three vectors become the block's columns, and their w components are not used.
    expect_entries(Matrix(Vector(1, 2, 3, 7), Vector(4, 5, 6, 7), Vector(7, 8, 9, 7)),
                   Matrix(1, 4, 7, 2, 5, 8, 3, 6, 9), "columns");
    const Matrix sixteen(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(sixteen.m[i], i);
    // get(row, col) reads m[row * 4 + col]: entry (1, 2) is 6 and (3, 0) is 12.
    EXPECT_EQ(sixteen.get(1, 2), 6);
    EXPECT_EQ(sixteen.get(3, 0), 12);
}

// The row stride is always 4, whatever size the int constructor is given.
TEST(MatrixConstruct, SizeArgumentIsIgnored)
{
    for (int size : {3, 4, 5}) {
        Matrix a(size);
        expect_entries(a, Matrix(), "Matrix(" + std::to_string(size) + ")");
        // Entry 6 is row 1, column 2 for every size given, since the stride stays 4.
        a.m[6] = 7;
        EXPECT_EQ(a.get(1, 2), 7) << size;
        testing_support::CoutCapture quiet;
        // The 7 lies above the diagonal, so the determinant stays 1 and the adjugate, here the
        // inverse, holds -7 at that place.
        EXPECT_EQ(a.compute_determinant(), 1) << size;
        expect_entries(a.compute_adjoint(), Matrix(1, 0, 0, 0, 1, -7, 0, 0, 1), "adjugate");
    }
}

TEST(MatrixBuilders, ReplaceAllEntries)
{
    struct Case { const char* name; void (*build)(Matrix&); Matrix expected; };
    const Case cases[] = {
        {"set_identity", [](Matrix& a) { a.set_identity(); }, diagonal(1, 1, 1, 1)},
        {"clear", [](Matrix& a) { a.clear(); }, diagonal(0, 0, 0, 0)},
        {"set_translate", [](Matrix& a) { a.set_translate(1, 2, 3); },
         {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
        {"set_translate(Vector)", [](Matrix& a) { a.set_translate(Vector(1, 2, 3, 0)); },
         {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
        {"set_scale", [](Matrix& a) { a.set_scale(2, 3, 4); }, diagonal(2, 3, 4, 1)},
        {"set_scale(Vector)", [](Matrix& a) { a.set_scale(Vector(2, 3, 4, 0)); }, diagonal(2, 3, 4, 1)},
        {"set_mirror(1, 0, 0)", [](Matrix& a) { a.set_mirror(1, 0, 0); }, diagonal(1, 1, -1, 1)},
        {"set_mirror(0, 5, 0)", [](Matrix& a) { a.set_mirror(0, 5, 0); }, diagonal(1, -1, 1, 1)},
        {"set_mirror(0, 0, 1)", [](Matrix& a) { a.set_mirror(0, 0, 1); }, diagonal(-1, 1, 1, 1)},
        {"set_mirror(1, 1, 1)", [](Matrix& a) { a.set_mirror(1, 1, 1); }, diagonal(-1, -1, -1, 1)},
    };
    for (const auto& c : cases) {
        // Starting from all nines, any entry a builder failed to write would show.
        Matrix a(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
        c.build(a);
        expect_entries(a, c.expected, c.name);
    }
}

TEST(MatrixBuilders, TransposeSwapsRowsAndColumns)
{
    Matrix a(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    a.transpose();
    expect_entries(a, Matrix(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), "once");
    a.transpose();
    expect_entries(a, Matrix(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), "twice");
}

TEST(MatrixProducts, ColumnRowAndMatrixProducts)
{
    Matrix t;
    t.set_translate(1, 2, 3);
    // A point with w = 1 picks up the translation; a direction with w = 0 does not.
    expect_vector(t * Vector(0, 0, 0, 1), Vector(1, 2, 3, 1), "point");
    expect_vector(t * Vector(0, 0, 0, 0), Vector(0, 0, 0, 0), "direction keeps w = 0");

    Matrix a;
    a.set_translate(1, 0, 0);
    Matrix b;
    b.set_scale(2, 2, 2);
    // In (a * b) * v, b acts first: (1, 1, 1) scales to (2, 2, 2), then the x shift gives (3, 2,
    // 2); the other order gives (2, 1, 1) doubled.
    expect_vector((a * b) * Vector(1, 1, 1, 1), Vector(3, 2, 2, 1), "B acts first");
    expect_vector((b * a) * Vector(1, 1, 1, 1), Vector(4, 2, 2, 1), "A acts first");

    const Matrix g(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The column product takes row 0 of g against v: 1 - 2 + 6 + 12 = 17; the row product takes
    // column 0: 1 - 5 + 18 + 39 = 53.
    expect_vector(g * Vector(1, -1, 2, 3), Vector(17, 37, 57, 77), "column");
    expect_vector(Vector(1, -1, 2, 3) * g, Vector(53, 58, 63, 68), "row");
    expect_entries(g * Matrix(), g, "times identity");
    // Sums, differences and scalar products are checked against each other.
    expect_entries(g + g, g * 2.0, "sum");
    expect_entries(g - g * 2.0, g * -1.0, "difference");
    expect_entries(g * g, Matrix(90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600),
                   "square");
}

// Senses differ on purpose: set_rotate turns about y the other way, and
// set_rotate_axis turns a column the other way from Vector::rotate.
TEST(MatrixRotation, SensesOfTheBuilders)
{
    struct Case { const char* name; Matrix rotation; Vector in; Vector column; Vector row; };
    auto rotate = [](double ax, double ay, double az) {
        Matrix a;
        a.set_rotate(ax, ay, az);
        return a;
    };
    auto about = [](Vector k, double angle) {
        Matrix a;
        a.set_rotate_axis(k, angle);
        return a;
    };
    // Each case gives a unit vector, its image as a column (matrix on the left) and as a row
    // (matrix on the right); for a rotation the row product turns the other way.
    const Case cases[] = {
        {"x by pi/2", rotate(pi / 2, 0, 0), {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}},
        {"y by pi/2", rotate(0, pi / 2, 0), {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}},
        {"z by pi/2", rotate(0, 0, pi / 2), {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}},
        // z turns first: x goes to y, then the turn about x takes y to z.
        {"z then x", rotate(pi / 2, 0, pi / 2), {1, 0, 0, 1}, {0, 0, 1, 1}, {0, -1, 0, 1}},
        {"axis z by pi/2", about({0, 0, 1}, pi / 2), {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}},
        {"axis x by pi/2", about({1, 0, 0}, pi / 2), {0, 1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}},
        {"axis y by pi/2", about({0, 1, 0}, pi / 2), {0, 0, 1, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        // cos(pi / 2) is not exactly 0, hence the tolerance.
        expect_vector(c.rotation * c.in, c.column, std::string(c.name) + " column", 1e-15);
        expect_vector(c.in * c.rotation, c.row, std::string(c.name) + " row", 1e-15);
    }
}

TEST(MatrixRotation, AxisRotationMatchesTheAngleBuilder)
{
    Matrix a;
    a.set_rotate(0.4, 0, 0);
    Matrix b;
    b.set_rotate_axis(Vector(1, 0, 0), -0.4);
    // set_rotate by an angle about x matches set_rotate_axis about x by the negated angle, and
    // likewise about z.
    expect_entries(a, b, "x", 1e-15);
    a.set_rotate(0, 0, -1.1);
    b.set_rotate_axis(Vector(0, 0, 1), 1.1);
    expect_entries(a, b, "z", 1e-15);
}

// set_align normalises d in place, so it takes a non-const reference and the tests keep copies.
Matrix align(Vector& d, int flag)
{
    Matrix a;
    a.set_align(d, flag);
    return a;
}

TEST(MatrixAlign, TakesTheAxesOntoZ)
{
    // Axes of several lengths and both signs, plus (0, 3, 4) of length 5, all checked after
    // normalising.
    const Vector axes[] = {{0, 0, 5}, {0, 0, -2}, {0, 1, 0}, {0, -3, 0}, {2, 0, 0}, {-1, 0, 0}, {0, 3, 4}};
    for (const Vector& axis : axes) {
        Vector d = axis;
        const Vector unit = axis / axis.length();
        const Matrix a = align(d, 0);
        expect_vector(d, unit, "normalised in place " + text_of(axis));
        expect_vector(a * d, Vector(0, 0, 1), "flag 0 " + text_of(axis), 1e-15);
        // On the x axis the companion is the way back.
        if (axis.y == 0 && axis.z == 0) {
            Vector again = axis;
            expect_vector(align(again, 1) * Vector(0, 0, 1), unit, "flag 1 " + text_of(axis), 1e-15);
        }
    }
    Vector d(0, 0, 5);
    // The +z direction needs no turn, so the result must be the identity exactly.
    expect_entries(align(d, 0), Matrix(), "+z gives the identity");
    expect_vector(d, Vector(0, 0, 1), "+z normalised");
}

TEST(MatrixAlign, TakesRandomDirectionsOntoZ)
{
    // A fixed seed keeps the 200 directions the same on every run; each component lies in [-1, 1].
    std::srand(7);
    for (int i = 0; i < 200; ++i) {
        Vector d(std::rand() / (RAND_MAX / 2.0) - 1, std::rand() / (RAND_MAX / 2.0) - 1,
                 std::rand() / (RAND_MAX / 2.0) - 1);
        const Vector original = d;
        const Matrix a = align(d, 0);
        expect_vector(a * d, Vector(0, 0, 1), "flag 0 " + text_of(original), 1e-14);
        // Both flags give rotations: the columns stay orthonormal.
        for (int flag : {0, 1}) {
            Vector copy = original;
            const Matrix r = align(copy, flag);
            Matrix rt = r;
            rt.transpose();
            // A rotation times its transpose is the identity.
            expect_entries(r * rt, Matrix(), "orthonormal " + text_of(original), 1e-14);
        }
    }
}

TEST(MatrixAlign, CompanionAndZeroDirection)
{
    // For (0, 1, 0) the turn about y is the identity, so the companion is
    // the turn about x alone, which takes +z to -y.
    Vector d(0, 1, 0);
    expect_vector(align(d, 1) * Vector(0, 0, 1), Vector(0, -1, 0), "companion", 1e-15);
    Matrix eighth;
    // The fixed turn about y that set_align is expected to return for a zero direction, whatever
    // the flag.
    eighth.set_rotate(0, 0.7853981633974483, 0);
    for (int flag : {0, 1}) {
        Vector zero(0, 0, 0);
        expect_entries(align(zero, flag), eighth, "zero direction");
        expect_vector(zero, Vector(0, 0, 0), "zero stays");
    }
}

TEST(MatrixDeterminant, AdjugateTimesMatrixIsDeterminantTimesIdentity)
{
    // Small integers keep every product exact.
    std::srand(11);
    // Entries are integers from -5 to 5, so every product and sum in the determinant and adjugate
    // is exact and EXPECT_EQ can be used.
    for (int trial = 0; trial < 100; ++trial) {
        Matrix a;
        for (double& e : a.m) e = std::rand() % 11 - 5;
        testing_support::CoutCapture quiet;
        const double det = a.compute_determinant();
        const Matrix adj = a.compute_adjoint();
        expect_entries(a * adj, diagonal(det, det, det, det), "M adj(M) " + text_of(a));
        expect_entries(adj * a, diagonal(det, det, det, det), "adj(M) M " + text_of(a));
    }
    testing_support::CoutCapture quiet;
    // The matrix is lower triangular: 2 * 3 * 6 * 10 = 360.
    EXPECT_EQ(Matrix(2, 0, 0, 0, 1, 3, 0, 0, 4, 5, 6, 0, 7, 8, 9, 10).compute_determinant(), 360);
    // Two row swaps give 1; one swap below gives -1.
    EXPECT_EQ(Matrix(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0).compute_determinant(), 1);
    EXPECT_EQ(Matrix(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1).compute_determinant(), -1);
    EXPECT_EQ(Matrix::det3x3(1, 2, 3, 4, 5, 6, 7, 8, 10), -3);
    EXPECT_EQ(Matrix::det3x3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24);
    EXPECT_EQ(Matrix::det2x2(1, 2, 3, 4), -2);
}

TEST(MatrixDeterminant, PrintsItsLines)
{
    testing_support::CoutCapture capture;
    // compute_determinant prints its name and result; compute_adjoint prints only its name.
    diagonal(1, 2, 3, -4).compute_determinant();
    (void)Matrix().compute_adjoint();
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Matrix::compute_determinant", "  result: -24", "Matrix::compute_adjoint"}));
}

TEST(MatrixInverse, LinesAndResult)
{
    const std::vector<std::string> inverted_lines_head = {"Matrix::compute_inverse", "Matrix::compute_determinant"};
    struct Case { const char* name; Matrix in; std::string det_line; bool singular; Matrix expected; };
    // For the singular cases the expected result is the input itself, since the refusal returns a
    // copy.
    const Case cases[] = {
        {"diagonal", diagonal(2, 4, 8, 1), "  result: 64", false, diagonal(0.5, 0.25, 0.125, 1)},
        // Small but well-conditioned: millimetres to metres.
        {"0.001 scale", diagonal(0.001, 0.001, 0.001, 1), "  result: 1e-09", false, diagonal(1000, 1000, 1000, 1)},
        {"negative", diagonal(-2, 1, 1, 1), "  result: -2", false, diagonal(-0.5, 1, 1, 1)},
        {"translation", Matrix(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1), "  result: 1", false,
         Matrix(1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1)},
        {"equal rows", Matrix(1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3), "  result: 0", true,
         Matrix(1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3)},
        {"zero", diagonal(0, 0, 0, 0), "  result: 0", true, diagonal(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        testing_support::CoutCapture capture;
        const Matrix inverse = c.in.compute_inverse();
        const std::vector<std::string> lines = capture.lines();
        std::vector<std::string> want = inverted_lines_head;
        want.push_back(c.det_line);
        // A refusal prints the message in place of the adjoint line.
        want.push_back(c.singular ? "Matrix::compute_inverse, non-singular matrix, no inverse!"
                                  : "Matrix::compute_adjoint");
        EXPECT_EQ(lines, want) << c.name;
        // EXPECT_DOUBLE_EQ allows a few units in the last place, as with 1 / 0.001.
        for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(inverse.m[i], c.expected.m[i]) << c.name << " entry " << i;
        if (!c.singular) expect_entries(c.in * inverse, Matrix(), std::string(c.name) + " M M^-1", 1e-12);
    }
}

const double scales[] = {1e-3, 1e-2, 0.1, 1, 10, 100, 1e3};
// The exact line compute_inverse prints each time it refuses.
const std::string refusal = "Matrix::compute_inverse, non-singular matrix, no inverse!";

// The result line compute_determinant prints for a, with its own printout swallowed.
std::string determinant_line(const Matrix& a)
{
    testing_support::CoutCapture quiet;
    return "  result: " + text_of(a.compute_determinant());
}

// Rows (1, 1) and (1, 1 + delta) in the upper-left corner: the determinant
// is delta, the products of the row and of the column lengths are 2, so
// the refusal threshold lies at delta = 2e-8 whatever the scale.
Matrix nearly_dependent_rows(double delta) { return {1, 1, 0, 1, 1 + delta, 0, 0, 0, 1}; }

// Multiplying on the left scales the top three rows and leaves the bottom row as it is.
Matrix scaled_block(const Matrix& a, double s) { return diagonal(s, s, s, 1) * a; }

TEST(MatrixInverse, RefusesWhatIsSingularUpToRounding)
{
    std::mt19937 gen(3);
    // 100 projections plus 100 blocks each of rank 1, 2 and 3.
    std::vector<NamedMatrix> cases = singular_up_to_rounding(4, 100, gen);
    const Matrix good = turned_and_shifted();
    for (const NamedMatrix& c : nan_at(good, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))
        cases.push_back(c);
    Matrix infinite = good;
    infinite.m[5] = std::numeric_limits<double>::infinity();
    cases.push_back({"infinite entry", infinite});
    // The adjugate is finite, the determinant is not: dividing gave zeros.
    cases.push_back({"determinant overflows", diagonal(1e80, 1e80, 1e80, 1e80)});
    for (double s : scales) {
        // delta 1.9e-8 is below the 2e-8 threshold, so each scale must be refused whether the
        // whole matrix or only the block is scaled.
        cases.push_back({"just below the threshold, all times " + text_of(s), nearly_dependent_rows(1.9e-8) * s});
        cases.push_back({"just below the threshold, block times " + text_of(s),
                         scaled_block(nearly_dependent_rows(1.9e-8), s)});
    }
    for (const auto& c : cases) {
        testing_support::CoutCapture capture;
        const Matrix inverse = c.in.compute_inverse();
        // Sevens so that any write to the target would show.
        Matrix untouched(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
        const bool inverted = c.in.compute_inverse(untouched);
        const std::vector<std::string> lines = capture.lines();
        const std::vector<std::string> once = {"Matrix::compute_inverse", "Matrix::compute_determinant",
                                               determinant_line(c.in), refusal};
        std::vector<std::string> twice = once;
        // Both overloads run under one capture, so the same four lines appear twice.
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(lines, twice) << c.name;
        // memcmp so that a copy holding NaN still compares equal.
        EXPECT_EQ(std::memcmp(inverse.m, c.in.m, sizeof inverse.m), 0) << c.name << ": not the copy";
        EXPECT_FALSE(inverted) << c.name;
        EXPECT_EQ(text_of(untouched), "7 7 7 7\n7 7 7 7\n7 7 7 7\n7 7 7 7") << c.name << ": touched";
    }
}

TEST(MatrixInverse, InvertsWellConditionedMatricesAtEveryScale)
{
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> entry(-1, 1);
    Matrix turn, stretch, shift;
    turn.set_rotate(0.3, -1.1, 2.0);
    stretch.set_scale(1, 2, 0.5);
    shift.set_translate(1, -2, 3);
    Matrix dominant = diagonal(4, 4, 4, 4);
    // A 4 on the diagonal plus noise in [-1, 1] keeps each row diagonally dominant.
    for (double& e : dominant.m) e += entry(gen);
    Matrix perspective = shift * turn;
    // A nonzero bottom row makes the inverse a full projective one.
    perspective.m[12] = 0.1;
    perspective.m[13] = -0.2;
    perspective.m[14] = 0.05;
    struct Base { const char* name; Matrix in; double tolerance; };
    const Base bases[] = {
        {"turn, stretch and shift", shift * turn * stretch, 1e-12},
        {"diagonally dominant", dominant, 1e-12},
        {"perspective row", perspective, 1e-12},
        // Condition about 2e8: the product keeps fewer digits.
        {"just above the threshold", nearly_dependent_rows(2.1e-8), 1e-7},
    };
    for (const auto& b : bases) {
        for (double s : scales) {
            // Each base is tried scaled whole and with only its block scaled.
            const Matrix variants[] = {b.in * s, scaled_block(b.in, s)};
            for (const Matrix& a : variants) {
                const std::string what = std::string(b.name) + " at " + text_of(s) + "\n" + text_of(a);
                testing_support::CoutCapture capture;
                Matrix inverse;
                EXPECT_TRUE(a.compute_inverse(inverse)) << what;
                EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Matrix::compute_inverse",
                                                                     "Matrix::compute_determinant",
                                                                     determinant_line(a), "Matrix::compute_adjoint"}))
                    << what;
                expect_entries(a * inverse, Matrix(), what, b.tolerance);
            }
        }
    }
}

// The rule on the upper-left block ignores row and column 3: a translation
// that dwarfs a unit block makes only the whole matrix count as singular.
TEST(MatrixInverse, SingularityOfABlock)
{
    Matrix far;
    far.set_translate(1e9, 0, 0);
    Matrix far_row = far;
    // Transposed, the 1e9 moves from column 3 to the bottom row.
    far_row.transpose();
    struct Case { const char* name; Matrix in; int size; double det; bool singular; };
    const Case cases[] = {
        {"identity", Matrix(), 4, 1, false},
        {"identity block", Matrix(), 3, 1, false},
        {"det 0", Matrix(), 4, 0, true},
        {"det -0", Matrix(), 3, -0.0, true},
        {"det NaN", Matrix(), 4, nan_value, true},
        {"det infinite", Matrix(), 3, -std::numeric_limits<double>::infinity(), true},
        {"far translation", far, 4, 1, true},
        {"far translation, block", far, 3, 1, false},
        {"far bottom row", far_row, 4, 1, true},
        {"far bottom row, block", far_row, 3, 1, false},
    };
    // With size 3 only the upper-left block counts; 0, -0, NaN and infinite determinants count as
    // singular in these cases, and the far cases only at size 4.
    for (const auto& c : cases) EXPECT_EQ(c.in.counts_as_singular(c.det, c.size), c.singular) << c.name;
}

TEST(MatrixText, FourRowsLastOneOpen)
{
    // Rows are separated by newlines with none after the last, and entries use default stream
    // formatting.
    EXPECT_EQ(text_of(Matrix()), "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1");
    EXPECT_EQ(text_of(Matrix(0.5, -0.0, 1e20, 1e-5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1234567)),
              "0.5 -0 1e+20 1e-05\n1 2 3 4\n5 6 7 8\n9 10 11 1.23457e+06");
}

} // namespace
