// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stateless helpers of the component kit: points, rectangles, the 270-degree dial, grid snapping,
// MIDI note names and the program folder.
//
// Every float-to-integer conversion rounds to nearest with ties to even. Integer arithmetic is
// checked: an overflow throws EIntOverflow, a rounded value outside 32 bits throws ERangeError,
// a division by zero throws EDivByZero. Nothing here is undefined behaviour for any input.

#include <QPoint>
#include <QString>

#include <stdexcept>

namespace RoraviVe {

// Arithmetic errors of the kit (the platform's overflow, range and division errors). They live in
// the kit's namespace: the interpreter has a range error of its own.
class EIntOverflow : public std::overflow_error {
public:
    EIntOverflow() : std::overflow_error("Arithmetic overflow") {}
};
class ERangeError : public std::range_error {
public:
    ERangeError() : std::range_error("Range check error") {}
};
class EDivByZero : public std::domain_error {
public:
    EDivByZero() : std::domain_error("Division by zero") {}
};

// Left, Top, Right, Bottom; Right and Bottom are exclusive.
struct TKitRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Checked 32-bit operations.
int CheckedAdd(int a, int b);
int CheckedSub(int a, int b);
int CheckedMul(int a, int b);
int CheckedDiv(int a, int b); // truncates toward zero
// Nearest integer, ties to even; ERangeError when the result does not fit in 32 bits (or is NaN).
int RoundToInt(double x);

void SwapInt(int &a, int &b);
bool RectsIntersect(const TKitRect &a, const TKitRect &b);
void Clamp(int &v, int a, int b); // bounds in either order
int VectorLength(QPoint p);
QPoint PointAdd(QPoint p, QPoint q);
QPoint PointSub(QPoint p, QPoint q);
QPoint PointScale(QPoint p, int k);
QPoint PointDiv(QPoint p, int d);
double NormalizeAngle(double degrees); // into (-90, 270]
double AngleFromValue(int min, int value, int max);
QPoint PointOnCircle(QPoint centre, double degrees, double radius);
int ValueFromPoint(int a, int b, QPoint v);
QPoint RotatePoint(QPoint v, double degrees);
void RoundToMultiple(int &v, int step);
QString NoteName(int n);

} // namespace RoraviVe
