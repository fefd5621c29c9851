#pragma once
// Segment test, random numbers on the C library's rand, and the matrices
// that a vector defines. The Vector members of this group are declared in
// Vector.h.
#include "geometry/Matrix.h"
#include "geometry/Vector.h"

// 1 when the closed segments ab and cd meet in the x-y plane, else 0.
int segments_intersect(const Vector& a, const Vector& b, const Vector& c, const Vector& d);

// (hi - lo) * t + lo with t = (rand() mod 32768) / 32767: both ends reachable.
double uniform_random(double lo, double hi);
// A standard normal sample (polar method); draws rand() in pairs until one
// falls inside the unit circle.
double gaussian_random();

// Applied to a column u, gives v x u in x, y and z.
Matrix cross_product_matrix(const Vector& v);
// v * v^T in the upper-left 3 x 3 block.
Matrix outer_product_matrix(const Vector& v);
