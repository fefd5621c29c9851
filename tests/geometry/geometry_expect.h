#pragma once
// Comparisons and text forms shared by the geometry tests.
#include "geometry/Matrix.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

} // namespace geometry_expect
