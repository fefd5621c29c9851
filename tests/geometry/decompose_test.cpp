/*
 * Tests Matrix::decompose, which transposes the matrix in place, writes sixteen factors into the
 * caller's array, prints trace lines to cout and returns 1 on success or 0 on refusal. The
 * decompose helper below runs each call on a copy under a CoutCapture and records the result, the
 * factors, the printed lines and the matrix as the call left it. rebuild composes a matrix from
 * factors without using decompose, so results can be checked by a round trip. The cases pin down
 * the exact printout for simple matrices, the perspective path through compute_inverse, refusals
 * that leave the factors alone but the matrix transposed, and random round trips across scales.
 */
#include "geometry/Matrix.h"

#include "tests/geometry/geometry_expect.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace geometry_expect;

using Factors = std::array<double, 16>;
using Lines = std::vector<std::string>;

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The two lines compute_determinant prints when its result is 1, which open the printout of most
// of the simple cases.
const Lines determinant_one = {"Matrix::compute_determinant", "  result: 1"};

// Everything one decompose call produced or changed, so each test can check any part of it.
struct Outcome {
    int result;
    Factors out;
    Lines lines;
    Matrix after;  // the matrix as the call left it
};

// The copy into after keeps the caller's matrix unchanged, and the capture exists before the call
// so every line it prints is recorded.
Outcome decompose(const Matrix& a)
{
    Outcome o{0, {}, {}, a};
    // 42 marks unwritten slots: the refusal tests require every factor to still hold it.
    o.out.fill(42);
    testing_support::CoutCapture capture;
    o.result = o.after.decompose(o.out.data());
    o.lines = capture.lines();
    return o;
}

// The sixteen lines decompose is expected to print for the factors f, each a label and a value, in
// the order the cases index the factors.
Lines factor_lines(const Factors& f)
{
    static const char* const labels[16] = {"U_SCALEX: ", "U_SCALEY: ", "U_SCALEZ: ", "U_SHEARXY: ",
                                           "U_SHEARXZ: ", "U_SHEARYZ: ", "U_ROTATEX: ", "U_ROTATEY: ",
                                           "U_ROTATEZ: ", "U_TRANSX: ", "U_TRANSY: ", "U_TRANSZ: ",
                                           "U_PERSPX: ", "U_PERSPY: ", "U_PERSPZ: ", "U_PERSPW: "};
    Lines lines;
    for (int i = 0; i < 16; ++i) {
        std::ostringstream os;
        // Default stream formatting keeps six significant digits, so -pi prints as -3.14159 and
        // -0.0 as -0, which the telling lines rely on.
        os << labels[i] << f[i];
        lines.push_back(os.str());
    }
    return lines;
}

// a is taken by value, so the caller's list is not changed by the append.
Lines join(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The matrix the factors describe, built from them independently of the
// decomposition: scale, then shear, then the turns about x, y and z, then
// the translation (a column vector's order), with the perspective in row 3.
Matrix rebuild(const Factors& f)
{
    const double ca = std::cos(f[U_ROTATEX]), sa = std::sin(f[U_ROTATEX]);
    const double cb = std::cos(f[U_ROTATEY]), sb = std::sin(f[U_ROTATEY]);
    const double cg = std::cos(f[U_ROTATEZ]), sg = std::sin(f[U_ROTATEZ]);
    // The product of the three turns as rows; with all three angles 0 every sine is 0 and r is the
    // identity.
    const double r[3][3] = {{cb * cg, cb * sg, -sb},
                            {sa * sb * cg - ca * sg, sa * sb * sg + ca * cg, sa * cb},
                            {ca * sb * cg + sa * sg, ca * sb * sg - sa * cg, ca * cb}};
    // Rows of the transposed matrix: scale times shear times rotation.
    double l[4][4] = {};
    // Row c of the block: with scales 1 and shears 0 the rows are those of r, and a shear adds a
    // multiple of the rows above it.
    for (int c = 0; c < 3; ++c) {
        l[0][c] = f[U_SCALEX] * r[0][c];
        l[1][c] = f[U_SCALEY] * (f[U_SHEARXY] * r[0][c] + r[1][c]);
        l[2][c] = f[U_SCALEZ] * (f[U_SHEARXZ] * r[0][c] + f[U_SHEARYZ] * r[1][c] + r[2][c]);
    }
    // The translation goes in row 3 here and becomes column 3 once the transposed copy is written
    // out below.
    l[3][0] = f[U_TRANSX];
    l[3][1] = f[U_TRANSY];
    l[3][2] = f[U_TRANSZ];
    l[3][3] = 1;
    const double persp[4] = {f[U_PERSPX], f[U_PERSPY], f[U_PERSPZ], f[U_PERSPW]};
    // Without this check, all-zero perspective factors would multiply column 3 to zeros; skipping
    // it keeps the column (0, 0, 0, 1).
    if (persp[0] != 0 || persp[1] != 0 || persp[2] != 0 || persp[3] != 0) {
        double column[4];
        // The new column 3 is l times the perspective vector; for perspective (0, 0, 0, 1) it
        // equals the old column 3.
        for (int i = 0; i < 4; ++i)
            column[i] = l[i][0] * persp[0] + l[i][1] * persp[1] + l[i][2] * persp[2] + l[i][3] * persp[3];
        for (int i = 0; i < 4; ++i) l[i][3] = column[i];
    }
    Matrix a;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a.m[j * 4 + i] = l[i][j];
    return a;
}

// decompose divides by entry (3, 3) first, so the rebuilt matrix is multiplied by it before the
// entries are compared within tolerance.
void expect_rebuilds(const Matrix& a, const std::string& what, double tolerance = 1e-12)
{
    const Outcome o = decompose(a);
    // ASSERT stops here on a refusal, since the factors would still be 42 and the rebuild
    // meaningless.
    ASSERT_EQ(o.result, 1) << what;
    const Matrix back = rebuild(o.out) * a.m[15];
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.m[i], a.m[i], tolerance) << what << " entry " << i << "\n" << text_of(a);
}

TEST(Decompose, PrintsTheFactorsOfSimpleMatrices)
{
    Matrix translate;
    translate.set_translate(1, 2, 3);
    struct Case { const char* name; Matrix in; Lines determinant; Factors out; std::string telling_line; };
    // Each case gives the full expected factor set; the determinant lines differ where the block
    // is not a rotation.
    const Case cases[] = {
        // asin of -0 gives the -0.
        {"identity", Matrix(), determinant_one, {1, 1, 1, 0, 0, 0, 0, -0.0, 0, 0, 0, 0, 0, 0, 0, 0}, "U_ROTATEY: -0"},
        {"translation", translate, determinant_one, {1, 1, 1, 0, 0, 0, 0, -0.0, 0, 1, 2, 3, 0, 0, 0, 0}, "U_TRANSZ: 3"},
        // Divided by entry (3, 3) first.
        {"diagonal over 2", Matrix(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 2),
         {"Matrix::compute_determinant", "  result: 3"}, {1, 1.5, 2, 0, 0, 0, 0, -0.0, 0, 0, 0, 0, 0, 0, 0, 0},
         "U_SCALEY: 1.5"},
        // Left-handed: all scales negative, the turn about x is -pi.
        {"mirror", Matrix(-1, 0, 0, 0, 1, 0, 0, 0, 1), {"Matrix::compute_determinant", "  result: -1"},
         {-1, -1, -1, 0, 0, 0, -3.141592653589793, 0, -0.0, 0, 0, 0, 0, 0, 0, 0}, "U_ROTATEX: -3.14159"},
    };
    for (const auto& c : cases) {
        const Outcome o = decompose(c.in);
        EXPECT_EQ(o.result, 1) << c.name;
        // Without a perspective the printout is the determinant lines, the "  no perspective"
        // line, then the sixteen factor lines.
        EXPECT_EQ(o.lines, join(join(c.determinant, {"  no perspective"}), factor_lines(c.out))) << c.name;
        // The telling line repeats one line of the printout so a failure points at the factor the
        // case is about.
        EXPECT_NE(std::find(o.lines.begin(), o.lines.end(), c.telling_line), o.lines.end()) << c.name;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(o.out[i], c.out[i]) << c.name << " factor " << i;
            // EXPECT_EQ counts -0 equal to 0, so the signs are compared separately; the identity
            // must give -0 for U_ROTATEY.
            EXPECT_EQ(std::signbit(o.out[i]), std::signbit(c.out[i])) << c.name << " sign of factor " << i;
        }
        // decompose leaves the matrix transposed, so transposing it back must give the input's
        // text exactly.
        Matrix restored = o.after;
        restored.transpose();
        EXPECT_EQ(text_of(restored), text_of(c.in)) << c.name;
    }
}

TEST(Decompose, PerspectiveIsTheBottomRowThroughTheInverse)
{
    const double c = std::cos(0.3), s = std::sin(0.3);
    // A turn about z by 0.3 in the block, with the bottom row (0.1, 0.2, 0.3) that decompose reads
    // as its perspective.
    const Outcome o = decompose(Matrix(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1));
    EXPECT_EQ(o.result, 1);
    // The perspective path prints the right column of the transposed matrix and then a full
    // compute_inverse in place of "  no perspective".
    const Lines head = {"Matrix::compute_determinant", "  result: 1", "  computing perspective..",
                        "    right column: 0.1, 0.2, 0.3", "Matrix::compute_inverse", "Matrix::compute_determinant",
                        "  result: 1", "Matrix::compute_adjoint"};
    ASSERT_EQ(o.lines.size(), head.size() + 16);
    EXPECT_EQ(Lines(o.lines.begin(), o.lines.begin() + 8), head);
    EXPECT_EQ(o.lines[16], "U_ROTATEZ: 0.3");
    EXPECT_EQ(o.lines[20], "U_PERSPX: 0.0364296");
    EXPECT_EQ(o.lines[21], "U_PERSPY: 0.220619");
    EXPECT_EQ(o.lines[22], "U_PERSPZ: 0.3");
    EXPECT_EQ(o.lines[23], "U_PERSPW: 1");
    // The perspective comes out as the bottom row turned by the rotation: 0.1 c - 0.2 s for x and
    // 0.1 s + 0.2 c for y.
    EXPECT_NEAR(o.out[U_PERSPX], 0.1 * c - 0.2 * s, 1e-16);
    EXPECT_NEAR(o.out[U_PERSPY], 0.1 * s + 0.2 * c, 1e-16);
}

// A tiny determinant is still inverted for the perspective.
TEST(Decompose, SmallScaleWithPerspective)
{
    // The block's determinant is 1e-9 and the bottom row holds 0.002, so the perspective x is
    // 0.002 / 0.001 = 2.
    const Matrix a(0.001, 0, 0, 0, 0, 0.001, 0, 0, 0, 0, 0.001, 0, 0.002, 0, 0, 1);
    const Outcome o = decompose(a);
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(o.lines[4], "Matrix::compute_inverse");
    EXPECT_EQ(o.lines[7], "Matrix::compute_adjoint");
    EXPECT_DOUBLE_EQ(o.out[U_PERSPX], 2);
    EXPECT_EQ(o.out[U_PERSPW], 1);
    expect_rebuilds(a, "0.001 scale");
}

TEST(Decompose, RefusesWithoutTouchingTheFactors)
{
    struct Case { const char* name; Matrix in; Lines lines; };
    const Case cases[] = {
        {"entry (3, 3) is 0", Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0), {}},
        {"zero 3x3 block", Matrix(0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1),
         {"Matrix::compute_determinant", "  result: 0"}},
        {"flat", Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0.5, 0, 0, 1),
         {"Matrix::compute_determinant", "  result: 0"}},
    };
    for (const auto& c : cases) {
        const Outcome o = decompose(c.in);
        EXPECT_EQ(o.result, 0) << c.name;
        EXPECT_EQ(o.lines, c.lines) << c.name;
        // A refusal writes no factor, so each still holds the 42 the helper put there.
        for (double f : o.out) EXPECT_EQ(f, 42) << c.name;
        // Left transposed all the same.
        Matrix transposed = c.in;
        transposed.transpose();
        EXPECT_EQ(text_of(o.after), text_of(transposed)) << c.name;
    }
}

// The perspective-free matrix whose determinant decompose prints first.
Matrix perspective_free(const Matrix& a)
{
    Matrix p = a;
    p.transpose();
    const double w = p.m[15];
    for (double& v : p.m) v /= w;
    p.m[3] = p.m[7] = p.m[11] = 0;
    p.m[15] = 1;
    return p;
}

// The capture swallows what this compute_determinant prints, so only the built lines are returned.
Lines determinant_lines(const Matrix& a)
{
    testing_support::CoutCapture quiet;
    return {"Matrix::compute_determinant", "  result: " + text_of(a.compute_determinant())};
}

// memcmp rather than == keeps NaN entries equal to themselves when checking the matrix was left
// transposed.
void expect_refused(const Outcome& o, const Matrix& in, const Lines& lines, const std::string& what)
{
    EXPECT_EQ(o.result, 0) << what << "\n" << text_of(in);
    EXPECT_EQ(o.lines, lines) << what;
    Factors untouched;
    untouched.fill(42);
    EXPECT_EQ(o.out, untouched) << what;
    Matrix transposed = in;
    transposed.transpose();
    EXPECT_EQ(std::memcmp(o.after.m, transposed.m, sizeof transposed.m), 0) << what << ": not left transposed";
}

// Singular up to rounding: the determinant is not 0, but scales of 0 and
// shears of +-inf, or factors that rebuild another matrix, came back as a
// success.
TEST(Decompose, RefusesBlocksSingularUpToRounding)
{
    std::mt19937 gen(12);
    // 200 projections plus 200 blocks each of rank 1 and rank 2, all singular but seldom with a
    // determinant of exactly 0.
    std::vector<NamedMatrix> cases = singular_up_to_rounding(3, 200, gen);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Matrix& a = cases[i].in;
        // Every case gets the same translation column, so refusal depends on the block alone.
        a.m[3] = 1;
        a.m[7] = -2;
        a.m[11] = 3;
        // The expected lines stop after the determinant, so these perspective entries must never
        // be reached.
        if (i % 2 == 1) a.m[12] = 0.25;  // refused before the perspective is looked at
    }
    const Matrix good = turned_and_shifted();
    // NaN in the right column gets past the block: the next test.
    for (const NamedMatrix& c : nan_at(good, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15})) cases.push_back(c);
    Matrix far = good;
    // Entry 3 is the x translation.
    far.m[3] = std::numeric_limits<double>::infinity();
    cases.push_back({"infinite translation", far});
    // Divided by entry (3, 3) the block overflows.
    Matrix tiny_w = good;
    tiny_w.m[15] = 1e-300;
    cases.push_back({"tiny entry (3, 3)", tiny_w});
    // Each case expects only the determinant lines of its perspective-free form, so the refusal
    // comes right after them.
    for (const auto& c : cases)
        expect_refused(decompose(c.in), c.in, determinant_lines(perspective_free(c.in)), c.name);
}

// Past the block, a factor that is not finite, or a perspective that needs
// an inverse the whole matrix does not have, is a refusal too.
TEST(Decompose, RefusesWhatThePerspectiveCannotGive)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Matrix turn = turned_and_shifted();
    // A copy of a with one entry replaced.
    auto with = [](Matrix a, int index, double value) {
        a.m[index] = value;
        return a;
    };
    Matrix far;
    far.set_translate(1e9, 0, 0);
    // What a successful compute_inverse prints for a matrix whose determinant is 1, as
    // turned_and_shifted is.
    const Lines inverse_lines = {"Matrix::compute_inverse", "Matrix::compute_determinant", "  result: 1",
                                 "Matrix::compute_adjoint"};
    struct Case { const char* name; Matrix in; Lines lines; };
    const Case cases[] = {
        {"NaN in the right column", with(turn, 12, nan_value),
         join({"  computing perspective..", "    right column: nan, 0, 0"}, inverse_lines)},
        {"infinity in the right column", with(turn, 13, inf),
         join({"  computing perspective..", "    right column: 0, inf, 0"}, inverse_lines)},
        // The perspective itself overflows.
        {"perspective overflows", with(with(turn * 1e-10, 15, 1), 14, 1e300),
         {"  computing perspective..", "    right column: 0, 0, 1e+300", "Matrix::compute_inverse",
          "Matrix::compute_determinant", "  result: 1e-30", "Matrix::compute_adjoint"}},
        // The block is the identity; the translation makes the whole singular.
        {"translation dwarfs the block", with(far, 12, 0.5),
         {"  computing perspective..", "    right column: 0.5, 0, 0", "Matrix::compute_inverse",
          "Matrix::compute_determinant", "  result: 1", "Matrix::compute_inverse, non-singular matrix, no inverse!"}},
    };
    for (const auto& c : cases) {
        // The lines printed before the perspective path starts.
        const Lines head = determinant_lines(perspective_free(c.in));
        expect_refused(decompose(c.in), c.in, join(head, c.lines), c.name);
    }
}

// Small and large models decompose alike: the refusal is relative to the
// entries, not to 1.
TEST(Decompose, DecomposesWellConditionedMatricesAtEveryScale)
{
    std::mt19937 gen(21);
    auto in = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    for (double s : {1e-3, 1e-2, 0.1, 1.0, 10.0, 100.0, 1e3}) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::string what = "scale " + text_of(s) + " trial " + std::to_string(trial);
            Factors f{};
            // Scales and translations grow with s; shears and angles do not, so the tolerance
            // below scales only for those six factors.
            for (int i : {U_SCALEX, U_SCALEY, U_SCALEZ}) f[i] = s * in(0.5, 2);
            for (int i : {U_SHEARXY, U_SHEARXZ, U_SHEARYZ}) f[i] = in(-0.5, 0.5);
            f[U_ROTATEX] = in(-3.1, 3.1);
            // The turn about y stays off plus or minus pi/2, where the turns about x and z meet.
            f[U_ROTATEY] = in(-1.5, 1.5);
            f[U_ROTATEZ] = in(-3.1, 3.1);
            for (int i : {U_TRANSX, U_TRANSY, U_TRANSZ}) f[i] = s * in(-5, 5);
            const Matrix a = rebuild(f);
            const Outcome o = decompose(a);
            ASSERT_EQ(o.result, 1) << what;
            for (int i = 0; i < 16; ++i) {
                const bool scaled = i <= U_SCALEZ || (i >= U_TRANSX && i <= U_TRANSZ);
                EXPECT_NEAR(o.out[i], f[i], 1e-9 * (scaled ? s : 1)) << what << " factor " << i;
            }
            // With a perspective, and one beside a translation of a million.
            Matrix projective = a;
            // Dividing by s keeps the perspective times the translation of order 1 at every scale.
            projective.m[12] = in(-1, 1) / s;
            projective.m[13] = in(-1, 1) / s;
            projective.m[14] = in(-1, 1) / s;
            expect_rebuilds(projective, what + " perspective", 1e-12 * (1 + s));
            // Its perspective factors grow to 1e9, and cancel in the rebuild.
            Matrix far = a;
            // Entry 3 is the x translation and entry 12 the x perspective.
            far.m[3] = 1e6;
            far.m[12] = 0.5;
            expect_rebuilds(far, what + " far", 1e-6);
        }
    }
}

TEST(Decompose, RecoversKnownFactors)
{
    std::mt19937 gen(5);
    auto in = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    for (int trial = 0; trial < 200; ++trial) {
        Factors f{};
        f[U_SCALEX] = in(0.5, 2);
        f[U_SCALEY] = in(0.5, 2);
        f[U_SCALEZ] = in(0.5, 2);
        f[U_SHEARXY] = in(-0.5, 0.5);
        f[U_SHEARXZ] = in(-0.5, 0.5);
        f[U_SHEARYZ] = in(-0.5, 0.5);
        f[U_ROTATEX] = in(-3.1, 3.1);
        f[U_ROTATEY] = in(-1.5, 1.5);
        f[U_ROTATEZ] = in(-3.1, 3.1);
        f[U_TRANSX] = in(-5, 5);
        f[U_TRANSY] = in(-5, 5);
        f[U_TRANSZ] = in(-5, 5);
        const Outcome o = decompose(rebuild(f));
        ASSERT_EQ(o.result, 1);
        // All sixteen factors are compared, including the perspective ones, which must come back
        // as the 0 they were built with.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(o.out[i], f[i], 1e-9) << "trial " << trial << " factor " << i;
    }
}

TEST(Decompose, RebuildsGeneralMatrices)
{
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> entry(-2, 2);
    for (int trial = 0; trial < 200; ++trial) {
        Matrix a;
        // Every entry, the perspective row and entry (3, 3) included, is random in [-2, 2].
        for (double& e : a.m) e = entry(gen);
        if (std::fabs(a.m[15]) < 0.1) a.m[15] = 1;  // keep the scaling division tame
        if (trial % 2 == 0) a.m[12] = a.m[13] = a.m[14] = 0;  // half of them without perspective
        // Some come near singular, where the perspective loses digits.
        expect_rebuilds(a, "trial " + std::to_string(trial), 1e-9);
    }
}

// The turns about x and z meet when the first column lies on the z axis.
TEST(Decompose, RebuildsEverySignedAxisPermutation)
{
    // Six permutations times eight sign patterns give 48 matrices, half of them with determinant
    // -1.
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& p : perms) {
        for (int signs = 0; signs < 8; ++signs) {
            Matrix a;
            a.clear();
            // Bit row of signs makes that row's single nonzero entry -1.
            for (int row = 0; row < 3; ++row) a.m[row * 4 + p[row]] = (signs >> row) & 1 ? -1 : 1;
            a.m[3] = 1;
            a.m[7] = -2;
            a.m[11] = 3;
            a.m[15] = 1;
            expect_rebuilds(a, "permutation " + std::to_string(p[0]) + std::to_string(p[1]) +
                                   std::to_string(p[2]) + " signs " + std::to_string(signs));
        }
    }
}

} // namespace
