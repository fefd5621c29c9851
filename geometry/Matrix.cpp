#include "geometry/Matrix.h"

#include "platform/console.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

// Determinant of the 3 x 3 block left when row `row` and column `col` are
// removed, expanded along its first row with the 2 x 2 minors of the two
// rows below. The determinant and the adjugate both build on it, so they
// round alike.
double minor3(const Matrix& a, int row, int col)
{
    int r[3];
    int c[3];
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != row) r[k++] = i;
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != col) c[k++] = i;
    auto e = [&](int i, int j) { return a.m[r[i] * 4 + c[j]]; };
    // det3x3 expands along its first column: hand it the block transposed.
    return Matrix::det3x3(e(0, 0), e(1, 0), e(2, 0), e(0, 1), e(1, 1), e(2, 1), e(0, 2), e(1, 2), e(2, 2));
}

// Euclidean length of size entries step apart; hypot keeps the squares of
// very large or small entries from overflowing or vanishing.
double entries_length(const double* first, int size, int step)
{
    double length = 0;
    for (int i = 0; i < size; ++i) length = std::hypot(length, first[i * step]);
    return length;
}

} // namespace

void Matrix::set_rotate(double ax, double ay, double az)
{
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    const Matrix rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    const Matrix ry(cy, 0, -sy, 0, 1, 0, sy, 0, cy);
    const Matrix rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    *this = (rx * ry) * rz;
}

void Matrix::set_rotate_axis(const Vector& k, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1 - c;
    *this = Matrix(k.x * k.x * t + c, k.x * k.y * t + k.z * s, k.x * k.z * t - k.y * s,
                   k.x * k.y * t - k.z * s, k.y * k.y * t + c, k.y * k.z * t + k.x * s,
                   k.x * k.z * t + k.y * s, k.y * k.z * t - k.x * s, k.z * k.z * t + c);
}

void Matrix::set_align(Vector& d, int flag)
{
    d.normalize();
    const double c = std::sqrt(d.y * d.y + d.z * d.z);
    if (c == 0 && d.x == 0) {
        set_rotate(0, 0.7853981633974483, 0);
        return;
    }
    // A turns d about x into the x-z plane; on the x axis no turn is needed.
    Matrix a;
    if (c != 0) a = Matrix(1, 0, 0, 0, d.z / c, -d.y / c, 0, d.y / c, d.z / c);
    // B turns (d.x, 0, c) onto +z.
    Matrix b(c, 0, -d.x, 0, 1, 0, d.x, 0, c);
    if (flag == 0) {
        *this = b * a;
    } else {
        b.transpose();
        *this = a * b;
    }
}

double Matrix::det3x3(double p1, double p2, double p3, double p4, double p5, double p6, double p7, double p8,
                      double p9)
{
    return p1 * (p5 * p9 - p6 * p8) - p4 * (p2 * p9 - p3 * p8) + p7 * (p2 * p6 - p3 * p5);
}

double Matrix::det2x2(double a, double b, double c, double d) { return a * d - b * c; }

double Matrix::compute_determinant() const
{
    say("Matrix::compute_determinant");
    const double det = m[0] * minor3(*this, 0, 0) - m[1] * minor3(*this, 0, 1) + m[2] * minor3(*this, 0, 2) -
                       m[3] * minor3(*this, 0, 3);
    say("  result: ", det);
    return det;
}

Matrix Matrix::compute_adjoint() const
{
    say("Matrix::compute_adjoint");
    Matrix adj;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double cofactor = minor3(*this, j, i);
            adj.m[i * 4 + j] = (i + j) % 2 == 0 ? cofactor : -cofactor;
        }
    }
    return adj;
}

bool Matrix::counts_as_singular(double det, int size) const
{
    if (det == 0 || !std::isfinite(det)) return true;
    double rows = 1;
    double columns = 1;
    for (int i = 0; i < size; ++i) {
        rows *= entries_length(m + i * 4, size, 1);
        columns *= entries_length(m + i, size, 4);
    }
    return std::fabs(det) < 1e-8 * std::min(rows, columns);
}

bool Matrix::compute_inverse(Matrix& inverse) const
{
    say("Matrix::compute_inverse");
    const double det = compute_determinant();
    // Relative to the entries, not absolute: a well-conditioned matrix at
    // scale 0.001 (det 1e-9) inverts, a projection whose det is rounding
    // noise (1e-17) does not.
    if (counts_as_singular(det, 4)) {
        say("Matrix::compute_inverse, non-singular matrix, no inverse!");
        return false;
    }
    inverse = compute_adjoint();
    for (double& e : inverse.m) e /= det;
    return true;
}

Matrix Matrix::compute_inverse() const
{
    Matrix inverse = *this;
    compute_inverse(inverse);
    return inverse;
}

Vector operator*(const Matrix& a, const Vector& u)
{
    const double* m = a.m;
    return {m[0] * u.x + m[1] * u.y + m[2] * u.z + m[3] * u.w, m[4] * u.x + m[5] * u.y + m[6] * u.z + m[7] * u.w,
            m[8] * u.x + m[9] * u.y + m[10] * u.z + m[11] * u.w,
            m[12] * u.x + m[13] * u.y + m[14] * u.z + m[15] * u.w};
}

Vector operator*(const Vector& u, const Matrix& a)
{
    const double* m = a.m;
    return {u.x * m[0] + u.y * m[4] + u.z * m[8] + u.w * m[12], u.x * m[1] + u.y * m[5] + u.z * m[9] + u.w * m[13],
            u.x * m[2] + u.y * m[6] + u.z * m[10] + u.w * m[14],
            u.x * m[3] + u.y * m[7] + u.z * m[11] + u.w * m[15]};
}

Matrix operator*(const Matrix& a, const Matrix& b)
{
    Matrix p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            p.m[r * 4 + c] = a.m[r * 4] * b.m[c] + a.m[r * 4 + 1] * b.m[4 + c] + a.m[r * 4 + 2] * b.m[8 + c] +
                             a.m[r * 4 + 3] * b.m[12 + c];
        }
    }
    return p;
}

Matrix operator+(const Matrix& a, const Matrix& b)
{
    Matrix s;
    for (int i = 0; i < 16; ++i) s.m[i] = a.m[i] + b.m[i];
    return s;
}

Matrix operator-(const Matrix& a, const Matrix& b)
{
    Matrix s;
    for (int i = 0; i < 16; ++i) s.m[i] = a.m[i] - b.m[i];
    return s;
}

Matrix operator*(const Matrix& a, double s)
{
    Matrix p;
    for (int i = 0; i < 16; ++i) p.m[i] = a.m[i] * s;
    return p;
}

std::ostream& operator<<(std::ostream& os, const Matrix& a)
{
    for (int r = 0; r < 4; ++r) {
        os << a.m[r * 4] << ' ' << a.m[r * 4 + 1] << ' ' << a.m[r * 4 + 2] << ' ' << a.m[r * 4 + 3];
        if (r < 3) os << std::endl;
    }
    return os;
}
