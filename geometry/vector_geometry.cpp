/*
 * Implements the plane orientation and segment tests, projection and rotation of vectors, and
 * random sampling built on rand(). Uniform draws feed the polar normal sampler, which in turn
 * feeds the random direction and the point in the ball. The two matrix builders fill only the 3 x
 * 3 block.
 */
#include "geometry/vector_geometry.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double half_pi = 1.5707963267948966;
constexpr double collinear_tolerance = 1e-6;

// rand() mod 32768 over 32767: a value in [0, 1], both ends included.
double unit_draw() { return (std::rand() % 32768) / 32767.0; }

} // namespace

int Vector::orientation(const Vector& p, const Vector& q) const
{
    const Vector& t = *this;
    if (t == p) return t == q ? 0 : 2;
    if (t == q || p == q) return 0;
    // Twice the signed area of the triangle t, p, q: with t = (0, 0), p = (1, 0) and q = (0, 1) it
    // is 1 * 1 = 1, so q lies to the left.
    const double turn = q.y * p.x - p.y * q.x - q.y * t.x + t.y * q.x + p.y * t.x - t.y * p.x;
    if (turn > collinear_tolerance) return 1;
    if (turn < -collinear_tolerance) return -1;
    // The points are collinear here: a negative dot product puts q on the far side of t from p,
    // and the next test puts it beyond p.
    if ((q - t).dot(p - t) < 0) return -2;
    if ((t - p).dot(q - p) < 0) return 2;
    return 0;
}

int segments_intersect(const Vector& a, const Vector& b, const Vector& c, const Vector& d)
{
    const int p1 = a.orientation(b, c) * a.orientation(b, d);
    const int p2 = c.orientation(d, a) * c.orientation(d, b);
    if (p1 <= 0 && p2 <= 0) return 1;
    if (p1 > 0 && p2 > 0) return 0;
    // One pair on the same side: they miss, unless that pair's segment is a
    // single point, which the other test has just placed on the other one.
    if (p1 > 0) return a == b ? 1 : 0;
    return c == d ? 1 : 0;
}

void Vector::orthogonalize(const Vector& n)
{
    const double e = x * n.x + y * n.y + z * n.z;
    x -= e * n.x;
    y -= e * n.y;
    z -= e * n.z;
    w = 1;
}

void Vector::rotate(const Vector& axis, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // For axis z and angle pi/2, (1, 0, 0) has d = 0 and a cross product of (0, 1, 0), so the
    // result is about (0, 1, 0).
    const double d = axis.dot(*this);
    *this = *this * c + cross(axis, *this) * s + axis * d * (1 - c);
}

double Vector::angle_xz(const Vector& other) const
{
    Vector d = other - *this;
    d.normalize();
    // The arc tangent of z / x folds opposite directions together: (1, 0, 1) and (-1, 0, -1) both
    // give pi/4.
    if (d.x != 0) return std::atan(d.z / d.x);
    return d.z > 0 ? half_pi : -half_pi;
}

double uniform_random(double lo, double hi) { return (hi - lo) * unit_draw() + lo; }

double gaussian_random()
{
    for (;;) {
        const double u = 2 * unit_draw() - 1;
        const double v = 2 * unit_draw() - 1;
        const double s = u * u + v * v;
        // A pair outside the unit disk is rejected, and s = 0 is rejected too, because log(0)
        // would be infinite.
        if (s > 1 || s == 0) continue;
        return v * std::sqrt((std::log(s) * -2) / s);
    }
}

void Vector::set_random(double lo, double hi)
{
    x = uniform_random(lo, hi);
    y = uniform_random(lo, hi);
    z = uniform_random(lo, hi);
}

void Vector::set_random_direction()
{
    x = gaussian_random();
    y = gaussian_random();
    z = gaussian_random();
    normalize();
}

void Vector::set_random_in_ball()
{
    const double g0 = gaussian_random();
    const double g1 = gaussian_random();
    const double g2 = gaussian_random();
    const double g3 = gaussian_random();
    const double s = std::sqrt(g0 * g0 + g1 * g1 + g2 * g2 + g3 * g3);
    x = g0 / s;
    y = g1 / s;
    z = g2 / s;
    w = 1;
}

// The matrix is row-major, so row 0 is (0, -z, y) and the product's x is v.y * u.z - v.z * u.y.
Matrix cross_product_matrix(const Vector& v) { return {0, -v.z, v.y, v.z, 0, -v.x, -v.y, v.x, 0}; }

Matrix outer_product_matrix(const Vector& v)
{
    return {v.x * v.x, v.x * v.y, v.x * v.z, v.x * v.y, v.y * v.y, v.y * v.z, v.x * v.z, v.y * v.z, v.z * v.z};
}
