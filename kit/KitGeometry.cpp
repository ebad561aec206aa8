// SPDX-License-Identifier: GPL-3.0-or-later
#include "KitGeometry.h"

#include <QCoreApplication>
#include <QDir>

#include <cfenv>
#include <climits>
#include <cmath>
#include <numbers>

namespace RoraviVe {

// The builtin reports overflow through its return value, so the sum is never computed as an
// undefined signed overflow. CheckedSub and CheckedMul work the same way.
int CheckedAdd(int a, int b) {
    int r;
    if (__builtin_add_overflow(a, b, &r))
        throw EIntOverflow();
    return r;
}

int CheckedSub(int a, int b) {
    int r;
    if (__builtin_sub_overflow(a, b, &r))
        throw EIntOverflow();
    return r;
}

int CheckedMul(int a, int b) {
    int r;
    if (__builtin_mul_overflow(a, b, &r))
        throw EIntOverflow();
    return r;
}

int CheckedDiv(int a, int b) {
    if (b == 0)
        throw EDivByZero();
    // The one quotient that does not fit: 2147483648 is one more than INT_MAX.
    if (a == INT_MIN && b == -1)
        throw EIntOverflow();
    return a / b;
}

int RoundToInt(double x) {
    // nearbyint follows the current rounding mode, which is round-to-nearest-even unless someone
    // changed it; std::fesetround is never called in this program.
    const double r = std::nearbyint(x);
    // Written as a negated range test because every comparison with NaN is false, so NaN throws
    // too. The test follows the rounding: 2147483647.4 passes, while 2147483647.5 rounds up and
    // throws.
    if (!(r >= static_cast<double>(INT_MIN) && r <= static_cast<double>(INT_MAX)))
        throw ERangeError();
    return static_cast<int>(r);
}

void SwapInt(int &a, int &b) {
    const int t = a;
    a = b;
    b = t;
}

bool RectsIntersect(const TKitRect &a, const TKitRect &b) {
    // An empty rectangle makes max(Left) >= min(Right) (or the same vertically) by itself.
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

void Clamp(int &v, int a, int b) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
}

// (3, 4) gives 5. The squares are summed in 32 bits, so a long vector throws EIntOverflow: (46341,
// 0) already does.
int VectorLength(QPoint p) {
    const int sum = CheckedAdd(CheckedMul(p.x(), p.x()), CheckedMul(p.y(), p.y()));
    return RoundToInt(std::sqrt(static_cast<double>(sum)));
}

QPoint PointAdd(QPoint p, QPoint q) {
    return {CheckedAdd(p.x(), q.x()), CheckedAdd(p.y(), q.y())};
}
QPoint PointSub(QPoint p, QPoint q) {
    return {CheckedSub(p.x(), q.x()), CheckedSub(p.y(), q.y())};
}
QPoint PointScale(QPoint p, int k) {
    return {CheckedMul(p.x(), k), CheckedMul(p.y(), k)};
}
QPoint PointDiv(QPoint p, int d) {
    return {CheckedDiv(p.x(), d), CheckedDiv(p.y(), d)};
}

double NormalizeAngle(double x) {
    if (!std::isfinite(x))
        throw ERangeError();
    // fmod keeps huge angles from looping for ages; the result is the same as repeated steps.
    if (x < 0 || x > 270)
        x = std::fmod(x, 360.0);
    // The order of the two loops matters: -100 becomes 260 and stays, while -60 becomes 300 and
    // the second loop brings it back to -60.
    while (x < 0)
        x += 360;
    while (x > 270)
        x -= 360;
    return x;
}

static constexpr double DegToRad = std::numbers::pi / 180.0;

// Maps min to 225 degrees and max to -45, running clockwise over the top. For 0 to 100, the value
// 50 gives -135 + 225 = 90. Equal bounds return 0, which avoids dividing by zero.
double AngleFromValue(int min, int value, int max) {
    if (min == max)
        return 0;
    const int sweep = CheckedMul(270, CheckedSub(value, min));
    return NormalizeAngle(sweep / static_cast<double>(CheckedSub(min, max)) + 225);
}

QPoint PointOnCircle(QPoint centre, double degrees, double radius) {
    const double t = NormalizeAngle(degrees) * DegToRad;
    // The sine is subtracted because y grows downward on screen: 90 degrees lies above the centre.
    return {RoundToInt(centre.x() + radius * std::cos(t)), RoundToInt(centre.y() - radius * std::sin(t))};
}

// The inverse of AngleFromValue, for a vector v taken from the dial's centre. With bounds 0 and
// 100, straight up is 90 degrees: -100 * (90 - 225) / 270 = 50.
int ValueFromPoint(int a, int b, QPoint v) {
    const double angle = NormalizeAngle(std::atan2(-static_cast<double>(v.y()), v.x()) / DegToRad);
    int result = CheckedAdd(a, RoundToInt(CheckedSub(a, b) * (angle - 225) / 270));
    // Angles in the gap at the bottom fall outside the bounds and go to the nearer end: 260
    // degrees gives -13, which becomes 0.
    Clamp(result, a, b);
    return result;
}

QPoint RotatePoint(QPoint v, double degrees) {
    const double t = NormalizeAngle(degrees) * DegToRad;
    const double c = std::cos(t), s = std::sin(t);
    // (10, 0) turned by 90 degrees becomes (0, 10), which is downward on screen, so the sense is
    // opposite to PointOnCircle.
    return {RoundToInt(c * v.x() - s * v.y()), RoundToInt(s * v.x() + c * v.y())};
}

void RoundToMultiple(int &v, int step) {
    if (step == 0)
        return;
    // Adding half a step before the truncating division rounds non-negative values to the nearest
    // multiple: with step 10, 14 gives 10 and 15 gives 20.
    v = CheckedMul(CheckedDiv(CheckedAdd(v, step / 2), step), step);
}

QString NoteName(int n) {
    if (n < 0 || n > 127)
        return QStringLiteral("inv");
    static const char Letter[] = "CCDDEFFGGAAB";
    static const char Mark[] = " # #  # # # ";
    const int i = n % 12;
    // The mark follows the octave and is a blank for natural notes, so 60 gives "C4 " and 61 gives
    // "C4#".
    return QString::asprintf("%c%d%c", Letter[i], n / 12 - 1, Mark[i]);
}

} // namespace RoraviVe
