#pragma once
// 4 x 4 transformation matrix: doubles in row-major order, applied to column
// vectors (M * u), translation in column 3. The determinant, adjugate,
// inverse and decomposition report their work on the console.
#include "geometry/Vector.h"

#include <iosfwd>

// Indices of the sixteen factors that Matrix::decompose writes.
inline constexpr int U_SCALEX = 0;
inline constexpr int U_SCALEY = 1;
inline constexpr int U_SCALEZ = 2;
inline constexpr int U_SHEARXY = 3;
inline constexpr int U_SHEARXZ = 4;
inline constexpr int U_SHEARYZ = 5;
inline constexpr int U_ROTATEX = 6;
inline constexpr int U_ROTATEY = 7;
inline constexpr int U_ROTATEZ = 8;
inline constexpr int U_TRANSX = 9;
inline constexpr int U_TRANSY = 10;
inline constexpr int U_TRANSZ = 11;
inline constexpr int U_PERSPX = 12;
inline constexpr int U_PERSPY = 13;
inline constexpr int U_PERSPZ = 14;
inline constexpr int U_PERSPW = 15;

class Matrix {
public:
    // Row length and entry count; always 4 and 16, every operation indexes
    // with the fixed 4 x 4 layout.
    int n = 4;
    int nn = 16;
    double m[16];

    constexpr Matrix() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    // The size argument is ignored: a matrix is always 4 x 4, and a recorded
    // stride of anything else would read past the entries or the wrong ones.
    constexpr explicit Matrix(int) : Matrix() {}
    // The upper-left 3 x 3 block by rows; the rest is that of the identity.
    constexpr Matrix(double a, double b, double c, double d, double e, double f, double g, double h, double i)
        : m{a, b, c, 0, d, e, f, 0, g, h, i, 0, 0, 0, 0, 1}
    {
    }
    constexpr Matrix(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
                     double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33)
        : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}
    {
    }
    // a, b and c (x, y, z) as columns 0, 1 and 2.
    constexpr Matrix(const Vector& a, const Vector& b, const Vector& c)
        : Matrix(a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z)
    {
    }

    constexpr double get(int r, int c) const { return m[r * 4 + c]; }

    // Builders replace all sixteen entries.
    constexpr void set_identity() { *this = Matrix(); }
    constexpr void clear()  // every entry 0, (3, 3) included
    {
        for (double& e : m) e = 0;
    }
    constexpr void set_translate(double tx, double ty, double tz)
    {
        set_identity();
        m[3] = tx;
        m[7] = ty;
        m[11] = tz;
    }
    constexpr void set_translate(const Vector& t) { set_translate(t.x, t.y, t.z); }
    constexpr void set_scale(double sx, double sy, double sz) { *this = Matrix(sx, 0, 0, 0, sy, 0, 0, 0, sz); }
    constexpr void set_scale(const Vector& s) { set_scale(s.x, s.y, s.z); }
    // Turns a column vector about z first, then y, then x. x and z turn by
    // the right-hand rule; y turns the other way: (0, pi/2, 0) takes
    // (1, 0, 0) to (0, 0, 1).
    void set_rotate(double ax, double ay, double az);
    // Turns a column vector by -angle about the unit axis k (a row vector
    // by +angle, the sense of Vector::rotate).
    void set_rotate_axis(const Vector& k, double angle);
    // Normalises d in place. flag 0: the rotation that takes d onto +z;
    // otherwise its companion A * B^T of the two partial turns. A zero d
    // gives set_rotate(0, pi/4, 0).
    void set_align(Vector& d, int flag);
    // The first flag mirrors z, the second y, the third x.
    constexpr void set_mirror(int first, int second, int third)
    {
        set_identity();
        if (first) m[10] = -1;
        if (second) m[5] = -1;
        if (third) m[0] = -1;
    }
    constexpr void transpose()
    {
        for (int r = 0; r < 4; ++r) {
            for (int c = r + 1; c < 4; ++c) {
                const double t = m[r * 4 + c];
                m[r * 4 + c] = m[c * 4 + r];
                m[c * 4 + r] = t;
            }
        }
    }

    double compute_determinant() const;
    Matrix compute_adjoint() const;
    // The inverse, or a copy of this matrix when it counts as singular
    // (reported on the console).
    Matrix compute_inverse() const;
    // The same lines; false, with inverse untouched, when singular.
    bool compute_inverse(Matrix& inverse) const;
    // Whether the upper-left size x size block (size 1 to 4) of determinant
    // det counts as singular: det 0 or not finite, or |det| below 1e-8 of
    // the smaller of the products of its row lengths and of its column
    // lengths. Those products bound |det| (Hadamard), so the rule holds at
    // every scale.
    bool counts_as_singular(double det, int size) const;
    static double det3x3(double p1, double p2, double p3, double p4, double p5, double p6, double p7, double p8,
                         double p9);
    static double det2x2(double a, double b, double c, double d);

    // Splits the matrix into the sixteen U_* factors in out: 1 on success,
    // 0 (out untouched) when it cannot be decomposed: entry (3, 3) is 0,
    // the 3 x 3 block counts as singular, the perspective needs an inverse
    // that is refused, or a factor is not finite. The matrix is left
    // transposed in every outcome.
    int decompose(double out[16]);
};

// Four-term sums run left to right; the products with a Vector compute w.
Vector operator*(const Matrix& a, const Vector& u);
Vector operator*(const Vector& u, const Matrix& a);  // u as a row vector
Matrix operator*(const Matrix& a, const Matrix& b);
Matrix operator+(const Matrix& a, const Matrix& b);
Matrix operator-(const Matrix& a, const Matrix& b);
Matrix operator*(const Matrix& a, double s);

// Four rows of blank-separated entries; rows 0 to 2 end their line, the
// caller ends the last.
std::ostream& operator<<(std::ostream& os, const Matrix& a);
