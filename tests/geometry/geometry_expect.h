#pragma once
// Comparisons, text forms and near-singular matrices shared by the
// geometry tests.
#include "geometry/Matrix.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace geometry_expect {

template <class T>
std::string text_of(const T& value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

// All four components; exact unless a tolerance is given.
inline void expect_vector(const Vector& got, const Vector& want, const std::string& what, double tolerance = 0)
{
    const double g[] = {got.x, got.y, got.z, got.w};
    const double e[] = {want.x, want.y, want.z, want.w};
    for (int i = 0; i < 4; ++i) {
        if (tolerance == 0)
            EXPECT_EQ(g[i], e[i]) << what << " component " << i << ": " << text_of(got);
        else
            EXPECT_NEAR(g[i], e[i], tolerance) << what << " component " << i << ": " << text_of(got);
    }
}

// All sixteen entries and the layout fields; exact unless a tolerance is given.
inline void expect_entries(const Matrix& got, const Matrix& want, const std::string& what, double tolerance = 0)
{
    EXPECT_EQ(got.n, 4) << what;
    EXPECT_EQ(got.nn, 16) << what;
    for (int i = 0; i < 16; ++i) {
        if (tolerance == 0)
            EXPECT_EQ(got.m[i], want.m[i]) << what << " entry " << i;
        else
            EXPECT_NEAR(got.m[i], want.m[i], tolerance) << what << " entry " << i;
    }
}

// Orthographic projection onto the plane through 0 with a random unit
// normal n, I - n n^T in the upper-left block: singular, but its rounded
// determinant is mostly noise of about 1e-17 rather than 0.
inline Matrix projection_onto_random_plane(std::mt19937& gen)
{
    std::normal_distribution<double> normal;
    Vector n(normal(gen), normal(gen), normal(gen));
    n.normalize();
    return {1 - n.x * n.x, -n.x * n.y, -n.x * n.z, -n.y * n.x, 1 - n.y * n.y,
            -n.y * n.z,    -n.z * n.x, -n.z * n.y, 1 - n.z * n.z};
}

// A sum of rank outer products of random vectors (entries in [-2, 2]) in
// the upper-left size x size block, the rest as in the identity.
inline Matrix random_of_rank(int rank, int size, std::mt19937& gen)
{
    std::uniform_real_distribution<double> entry(-2, 2);
    Matrix a;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) a.m[r * 4 + c] = 0;
    for (int k = 0; k < rank; ++k) {
        double u[4];
        double v[4];
        for (int i = 0; i < size; ++i) u[i] = entry(gen);
        for (int i = 0; i < size; ++i) v[i] = entry(gen);
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) a.m[r * 4 + c] += u[r] * v[c];
    }
    return a;
}

struct NamedMatrix {
    std::string name;
    Matrix in;
};

// count projections onto random planes and count random matrices of each
// rank below size: singular, yet their rounded determinants are seldom 0.
inline std::vector<NamedMatrix> singular_up_to_rounding(int size, int count, std::mt19937& gen)
{
    std::vector<NamedMatrix> cases;
    for (int i = 0; i < count; ++i)
        cases.push_back({"projection " + std::to_string(i), projection_onto_random_plane(gen)});
    for (int rank = 1; rank < size; ++rank)
        for (int i = 0; i < count; ++i)
            cases.push_back(
                {"rank " + std::to_string(rank) + " #" + std::to_string(i), random_of_rank(rank, size, gen)});
    return cases;
}

// A turn with a translation: well-conditioned.
inline Matrix turned_and_shifted()
{
    Matrix a;
    a.set_rotate(0.3, -1.1, 2.0);
    a.m[3] = 1;
    a.m[7] = -2;
    return a;
}

// base with a NaN at each of the given entries in turn.
inline std::vector<NamedMatrix> nan_at(const Matrix& base, const std::vector<int>& entries)
{
    std::vector<NamedMatrix> cases;
    for (int i : entries) {
        Matrix a = base;
        a.m[i] = std::numeric_limits<double>::quiet_NaN();
        cases.push_back({"NaN at " + std::to_string(i), a});
    }
    return cases;
}

} // namespace geometry_expect
