// Decomposition of a transformation into scale, shear, rotation, translation
// and perspective. The procedure reads the translation from row 3, so it
// works on the transposed matrix.
#include "geometry/Matrix.h"

#include "platform/console.h"

#include <cmath>

int Matrix::decompose(double result[16])
{
    transpose();
    Matrix l = *this;
    double* e = l.m;

    if (e[15] == 0) return 0;
    if (e[15] != 1) {
        const double w = e[15];
        for (double& v : l.m) v /= w;
    }

    // The perspective-free part.
    Matrix p = l;
    p.m[3] = p.m[7] = p.m[11] = 0;
    p.m[15] = 1;
    // A block singular up to rounding has no scales or shears to read: the
    // divisions below would give infinities or noise.
    if (p.counts_as_singular(p.compute_determinant(), 3)) return 0;

    // Worked out aside: the caller's array is written only on success.
    double out[16];
    if (e[3] != 0 || e[7] != 0 || e[11] != 0) {
        say("  computing perspective..");
        say("    right column: ", e[3], ", ", e[7], ", ", e[11]);
        const Vector right(e[3], e[7], e[11], e[15]);
        // Solves p * persp = right. A translation that dwarfs the block can
        // make p count as singular where the block does not.
        Matrix inverse;
        if (!p.compute_inverse(inverse)) return 0;
        const Vector persp = inverse * right;
        out[U_PERSPX] = persp.x;
        out[U_PERSPY] = persp.y;
        out[U_PERSPZ] = persp.z;
        out[U_PERSPW] = persp.w;
    } else {
        say("  no perspective");
        out[U_PERSPX] = out[U_PERSPY] = out[U_PERSPZ] = out[U_PERSPW] = 0;
    }

    out[U_TRANSX] = e[12];
    out[U_TRANSY] = e[13];
    out[U_TRANSZ] = e[14];

    Vector r0(e[0], e[1], e[2]);
    Vector r1(e[4], e[5], e[6]);
    Vector r2(e[8], e[9], e[10]);

    out[U_SCALEX] = r0.length();
    r0.normalize();

    out[U_SHEARXY] = r0.dot(r1);
    r1 = r1 + r0 * -out[U_SHEARXY];
    out[U_SCALEY] = r1.length();
    r1.normalize();
    out[U_SHEARXY] /= out[U_SCALEY];

    out[U_SHEARXZ] = r0.dot(r2);
    r2 = r2 + r0 * -out[U_SHEARXZ];
    out[U_SHEARYZ] = r1.dot(r2);
    r2 = r2 + r1 * -out[U_SHEARYZ];
    out[U_SCALEZ] = r2.length();
    r2.normalize();
    out[U_SHEARXZ] /= out[U_SCALEZ];
    out[U_SHEARYZ] /= out[U_SCALEZ];

    // A left-handed system: flip the scales and the rows.
    if (r0.dot(cross(r1, r2)) < 0) {
        out[U_SCALEX] = -out[U_SCALEX];
        out[U_SCALEY] = -out[U_SCALEY];
        out[U_SCALEZ] = -out[U_SCALEZ];
        r0 = -r0;
        r1 = -r1;
        r2 = -r2;
    }

    out[U_ROTATEY] = std::asin(-r0.z);
    // With r0 on the z axis the turns about x and z are one degree of
    // freedom: the whole of it goes to x, read from rows 1 and 2.
    if (r0.x == 0 && r0.y == 0) {
        out[U_ROTATEX] = std::atan2(-r2.y, r1.y);
        out[U_ROTATEZ] = 0;
    } else {
        out[U_ROTATEX] = std::atan2(r1.z, r2.z);
        out[U_ROTATEZ] = std::atan2(r0.y, r0.x);
    }

    // A NaN or infinity in the right column, or a perspective that
    // overflows, gets past the block; such factors describe nothing.
    for (double v : out)
        if (!std::isfinite(v)) return 0;

    static constexpr const char* labels[16] = {
        "U_SCALEX: ",  "U_SCALEY: ",  "U_SCALEZ: ", "U_SHEARXY: ", "U_SHEARXZ: ", "U_SHEARYZ: ",
        "U_ROTATEX: ", "U_ROTATEY: ", "U_ROTATEZ: ", "U_TRANSX: ", "U_TRANSY: ",  "U_TRANSZ: ",
        "U_PERSPX: ",  "U_PERSPY: ",  "U_PERSPZ: ", "U_PERSPW: "};
    for (int i = 0; i < 16; ++i) {
        result[i] = out[i];
        say(labels[i], result[i]);
    }
    return 1;
}
