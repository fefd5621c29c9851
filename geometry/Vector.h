#pragma once
// Homogeneous 3-D point / direction. Arithmetic works on x, y and z; every
// new Vector it returns has w = 1, and only the four-value constructor (and
// the products with a Matrix) give w another value.
#include <cmath>
#include <iosfwd>
#include <string_view>

class Vector {
public:
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 1;

    Vector() = default;
    constexpr Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_), w(1) {}
    constexpr Vector(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

    // Sums start from 0 and add the x, y, z terms in that order, so an all
    // negative-zero product sums to +0.
    constexpr double dot(const Vector& o) const { return 0.0 + x * o.x + y * o.y + z * o.z; }
    constexpr double sum() const { return x + y + z; }
    constexpr double length_squared() const { return 0.0 + x * x + y * y + z * z; }
    double length() const { return std::sqrt(length_squared()); }
    constexpr double distance_squared(const Vector& o) const
    {
        const double dx = x - o.x;
        const double dy = y - o.y;
        const double dz = z - o.z;
        return 0.0 + dx * dx + dy * dy + dz * dz;
    }
    double distance(const Vector& o) const { return std::sqrt(distance_squared(o)); }

    // Axis of the strictly largest component; every tie (and NaN) gives 2.
    constexpr int max_axis() const
    {
        if (x > y) return x > z ? 0 : 2;
        return (y > x && y > z) ? 1 : 2;
    }

    // In place; none of these touches w.
    double normalize();  // returns the length before; a zero vector stays
    constexpr void clamp(double lo, double hi)
    {
        for (double* c : {&x, &y, &z}) {
            if (*c > hi) *c = hi;
            else if (*c < lo) *c = lo;
        }
    }
    constexpr void scale(const Vector& s)
    {
        x *= s.x;
        y *= s.y;
        z *= s.z;
    }
    constexpr void swap_yz()
    {
        const double t = y;
        y = z;
        z = t;
    }
    // Reads x, y, z from text where ',' and '=' count as blanks. A missing
    // or malformed number is left as stream extraction leaves it; nothing
    // is reported.
    void parse(std::string_view text);

    // Geometry and random sampling (vector_geometry.cpp).

    // Where q lies from the directed line this -> p in the x-y plane: 1 to
    // the left, -1 to the right (beyond a 1e-6 turn); on the line -2 behind
    // this, 2 beyond p, 0 between (ends included). This equal to p gives 2
    // unless q is that point too.
    int orientation(const Vector& p, const Vector& q) const;
    // Removes the component along the unit vector n; w = 1.
    void orthogonalize(const Vector& n);
    // Turns by angle about the unit axis by the right-hand rule; w = 1.
    void rotate(const Vector& axis, double angle);
    // Angle of the direction to other in the x-z plane, in [-pi/2, pi/2]:
    // opposite directions give the same angle.
    double angle_xz(const Vector& other) const;
    // x, y, z from uniform_random(lo, hi); w unchanged.
    void set_random(double lo, double hi);
    // A random unit vector from three normal samples; w unchanged.
    void set_random_direction();
    // Three of four normal samples over their common length: a point inside
    // the unit ball; w = 1.
    void set_random_in_ball();
};

constexpr Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector operator-(const Vector& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vector operator*(const Vector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector operator*(double s, const Vector& a) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector operator/(const Vector& a, double s) { return {a.x / s, a.y / s, a.z / s}; }

constexpr Vector cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vector abs(const Vector& a) { return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}; }
inline Vector round(const Vector& a)
{
    return {std::floor(a.x + 0.5), std::floor(a.y + 0.5), std::floor(a.z + 0.5)};
}

// w is never compared.
constexpr bool operator==(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr bool operator!=(const Vector& a, const Vector& b) { return !(a == b); }

// "[x, y, z, w]" in the stream's current number format, no line end.
std::ostream& operator<<(std::ostream& os, const Vector& v);
// Reads "<char> x <char> y <char> z <char>", echoing each step on the
// console; w stays as it was. The stream state is never tested, so all six
// lines are printed whatever happens.
std::istream& operator>>(std::istream& is, Vector& v);
