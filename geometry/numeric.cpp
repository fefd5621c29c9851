#include "geometry/numeric.h"

#include <climits>
#include <cmath>

namespace {
constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;
constexpr double two_pi = 6.283185307179586;
// Up to this many turns the angle is reduced step by step, each step's
// rounding included, so callers get the values they always got (some tens
// of milliseconds at the limit). Beyond it the steps would take too long, or never
// end once a step no longer changes the value: a remainder comes first.
constexpr double step_reduction_limit = 16777216.0 * two_pi;
}

int compare_doubles(const double* a, const double* b)
{
    if (*a < *b) return -1;
    if (*a == *b) return 0;
    return 1;
}

int round_to_int(double x)
{
    const double r = std::floor(x + 0.5);
    if (std::isnan(r)) return 0;
    // Converting a value outside int's range is undefined; saturate instead.
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

double cyclic_distance(double a, double b, double period)
{
    double d1;
    double d2;
    if (a > b) {
        d1 = a - b;
        d2 = b + (period - a);
    } else {
        d1 = b - a;
        d2 = (period - b) + a;
    }
    return d1 < d2 ? d1 : d2;
}

double normalize_angle(double x)
{
    if (std::isinf(x)) return std::nan("");
    if (std::fabs(x) > step_reduction_limit) x = std::fmod(x, two_pi);
    if (x > two_pi) {
        while (x > two_pi) x -= two_pi;
    } else if (x < 0) {
        while (x < 0) x += two_pi;
    }
    return x;
}

double angle_of(double x, double y)
{
    if (x > 0) return std::atan(y / x);
    if (x < 0) {
        const double a = std::atan(y / x);
        return y > 0 ? a + pi : a - pi;
    }
    return y > 0 ? half_pi : -half_pi;
}
