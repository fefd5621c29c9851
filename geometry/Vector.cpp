/*
 * Normalisation, parsing from text and the stream operators of Vector; the extraction operator
 * echoes each character and number it reads through say.
 */
#include "geometry/Vector.h"

#include "platform/console.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

double Vector::normalize()
{
    const double l = length();
    // A zero length leaves x, y and z as they are, so the caller gets 0 back instead of NaN
    // components.
    if (l != 0) {
        x /= l;
        y /= l;
        z /= l;
    }
    return l;
}

void Vector::parse(std::string_view text)
{
    std::string s(text);
    // Turning these separators into blanks lets one blank-separated extraction read "1,2,3" and "1
    // 2 3" alike.
    std::replace(s.begin(), s.end(), ',', ' ');
    std::replace(s.begin(), s.end(), '=', ' ');
    std::istringstream in(s);
    in >> x >> y >> z;
}

std::ostream& operator<<(std::ostream& os, const Vector& v)
{
    return os << '[' << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ']';
}

std::istream& operator>>(std::istream& is, Vector& v)
{
    say("Vector operator>>");
    // One character for every read: after a failed read the echo shows the
    // last character that was read successfully.
    char c = ' ';
    is >> c;
    say("read char ", c);
    double* const targets[] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i) {
        is >> *targets[i];
        say("read T[", i, "]: ", *targets[i]);
        if (i < 2) is >> c;
    }
    is >> c;
    say("read char ", c);
    return is;
}
