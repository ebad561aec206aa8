// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstallLayout.h"
#include "KitGeometry.h"

#include <QCoreApplication>
#include <QDir>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>

using namespace RoraviVe;

// The range excludes -90 and includes 270, so both name straight down but only 270 is returned.
TEST(Geometry, NormalizeAngleKeepsTheHalfOpenRange) {
    // For 1e9, whole turns leave 280, which is past 270, so the result is -80.
    struct Case {
        double in, out;
    } cases[] = {{270, 270}, {630, 270}, {-450, 270}, {-91, 269},     {300, -60},
                 {271, -89}, {-90, 270}, {0, 0},      {-89.5, -89.5}, {1e9, std::fmod(1e9, 360.0) - 360}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(NormalizeAngle(c.in), c.out) << c.in;
}

// The scale runs clockwise over 270 degrees, from 225 at the first bound to -45 at the last. Value
// 63 of 0..127 gives 225 - 270 * 63 / 127, about 91.06.
TEST(Geometry, AngleFromValue) {
    EXPECT_DOUBLE_EQ(AngleFromValue(0, 0, 127), 225);
    EXPECT_DOUBLE_EQ(AngleFromValue(0, 127, 127), -45);
    // Equal bounds leave no span to divide by, so the angle is fixed at 0, pointing right.
    EXPECT_DOUBLE_EQ(AngleFromValue(5, 7, 5), 0);
    EXPECT_NEAR(AngleFromValue(0, 63, 127), 91.06, 0.01);
    EXPECT_DOUBLE_EQ(AngleFromValue(127, 127, 0), 225); // reversed range starts at the lower left too
    EXPECT_THROW(AngleFromValue(0, INT_MAX, 1), EIntOverflow);
}

// The vector's y grows downwards, as on the screen. Left is 180 degrees: (225 - 180) / 270 * 127
// is about 21.2, so 21. Straight down counts as 270 and clamps to the first bound, while a point
// slightly to its right clamps to the last. The zero vector counts as pointing right.
TEST(Geometry, ValueFromPoint) {
    struct Case {
        QPoint v;
        int value;
    } cases[] = {{{-10, 0}, 21}, {{10, 0}, 106},  {{0, 10}, 0},
                 {{0, -10}, 64}, {{5, 9}, 127}, // about -60 degrees: beyond the end, clamped
                 {{-1, 100}, 0}, {{1, 100}, 127}, {{0, 0}, 106}};
    for (const Case &c : cases)
        EXPECT_EQ(ValueFromPoint(0, 127, c.v), c.value) << c.v.x() << "," << c.v.y();
    EXPECT_EQ(ValueFromPoint(7, 7, {3, -4}), 7);
    // The span 1 - INT_MIN does not fit in an int.
    EXPECT_THROW(ValueFromPoint(INT_MIN, 1, {1, 0}), EIntOverflow);
}

TEST(Geometry, PointOnCircleAndRotatePointRoundHalfToEven) {
    EXPECT_EQ(PointOnCircle({14, 14}, 90, 14.5), QPoint(14, 0)); // 14 - 14.5 = -0.5 -> 0 (even)
    EXPECT_EQ(PointOnCircle({14, 14}, 0, 13), QPoint(27, 14));
    // The offset is 13 * 0.707 = 9.19 each way: 14 - 9.19 = 4.81 gives 5, and 14 + 9.19 = 23.19
    // gives 23.
    EXPECT_EQ(PointOnCircle({14, 14}, 225, 13), QPoint(5, 23));
    EXPECT_EQ(PointOnCircle({0, 0}, 0, 2.5), QPoint(2, 0));
    EXPECT_EQ(PointOnCircle({0, 0}, 0, 3.5), QPoint(4, 0));
    // RotatePoint does not flip y: 90 degrees leads to positive y, while PointOnCircle at 90 goes
    // to smaller y.
    EXPECT_EQ(RotatePoint({10, 0}, 90), QPoint(0, 10));
    EXPECT_EQ(RotatePoint({10, 0}, 180), QPoint(-10, 0));
    EXPECT_EQ(RotatePoint({10, 0}, -90), QPoint(0, -10));
    EXPECT_THROW(PointOnCircle({INT_MAX, 0}, 0, 10), ERangeError);
}

// The results match adding half the step and dividing with truncation towards zero: 15 + 5 = 20
// stays 20, but -16 + 5 = -11 becomes -10. Step 0 leaves the value alone.
TEST(Geometry, RoundToMultipleIsNotSymmetricAroundZero) {
    struct Case {
        int v, step, out;
    } cases[] = {{22, 15, 15},         {24, 15, 30}, {-7, 10, 0}, {-16, 10, -10}, {15, 10, 20},
                 {-15, 10, -10},       {3, 2, 4},    {-3, 2, -2}, {-1, 2, 0},     {5, 0, 5},
                 {INT_MIN, 0, INT_MIN}};
    for (const Case &c : cases) {
        int v = c.v;
        RoundToMultiple(v, c.step);
        EXPECT_EQ(v, c.out) << c.v << " step " << c.step;
    }
    int v = INT_MAX;
    EXPECT_THROW(RoundToMultiple(v, 10), EIntOverflow);
    // A failed rounding leaves the caller's variable as it was.
    EXPECT_EQ(v, INT_MAX);
    v = INT_MIN;
    EXPECT_THROW(RoundToMultiple(v, -1), EIntOverflow); // INT_MIN div -1
}

TEST(Geometry, CheckedArithmetic) {
    EXPECT_EQ(VectorLength({3, 4}), 5);
    EXPECT_EQ(VectorLength({1, 1}), 1);
    EXPECT_EQ(VectorLength({1, 2}), 2);
    // 50000 squared is 2,500,000,000, above INT_MAX.
    EXPECT_THROW(VectorLength({50000, 0}), EIntOverflow);
    EXPECT_THROW(VectorLength({40000, 40000}), EIntOverflow); // each square fits, the sum does not
    EXPECT_EQ(PointAdd({1, 2}, {3, 4}), QPoint(4, 6));
    EXPECT_EQ(PointSub({1, 2}, {3, 5}), QPoint(-2, -3));
    EXPECT_EQ(PointScale({-3, 4}, 3), QPoint(-9, 12));
    // Division truncates towards zero, so -7 / 2 is -3, not -4.
    EXPECT_EQ(PointDiv({-7, 7}, 2), QPoint(-3, 3));
    EXPECT_THROW(PointAdd({INT_MAX, 0}, {1, 0}), EIntOverflow);
    EXPECT_THROW(PointSub({0, INT_MIN}, {0, 1}), EIntOverflow);
    EXPECT_THROW(PointScale({0, 1 << 20}, 1 << 12), EIntOverflow);
    EXPECT_THROW(PointDiv({1, 1}, 0), EDivByZero);
    EXPECT_THROW(PointDiv({INT_MIN, 0}, -1), EIntOverflow);
}

TEST(Geometry, ClampSwapAndRects) {
    int v = 200;
    // The bounds may come in either order.
    Clamp(v, 127, 0);
    EXPECT_EQ(v, 127);
    v = -5;
    Clamp(v, 127, 0);
    EXPECT_EQ(v, 0);
    v = 50;
    Clamp(v, 0, 127);
    EXPECT_EQ(v, 50);
    int a = 1, b = 2;
    SwapInt(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    // The four numbers are left, top, right and bottom, with right and bottom exclusive, so
    // rectangles that only touch at x = 10 do not meet. Empty and inverted ones meet nothing, even
    // inside the other.
    EXPECT_FALSE(RectsIntersect({0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_FALSE(RectsIntersect({0, 0, 10, 10}, {9, 9, 9, 9}));
    EXPECT_FALSE(RectsIntersect({0, 0, 10, 10}, {5, 5, 3, 3}));
    EXPECT_TRUE(RectsIntersect({0, 0, 10, 10}, {9, 9, 20, 20}));
}

// The octave is n div 12 - 1 and the note is n mod 12: 69 is 5 * 12 + 9, so A4. Numbers outside
// 0..127 give "inv".
TEST(Geometry, NoteName) {
    struct Case {
        int n;
        const char *name;
    } cases[] = {{0, "C-1 "},  {60, "C4 "},  {61, "C4#"}, {69, "A4 "},  {70, "A4#"},
                 {127, "G9 "}, {11, "B-1 "}, {-1, "inv"}, {128, "inv"}, {INT_MIN, "inv"}};
    for (const Case &c : cases)
        EXPECT_EQ(NoteName(c.n).toStdString(), c.name) << c.n;
}

TEST(Geometry, ExeDirectoryEndsWithTheSeparator) {
    const QString dir = ExeDirectory();
    EXPECT_TRUE(dir.endsWith(QDir::separator()));
    // Canonical paths are compared so that the trailing separator and symbolic links make no
    // difference.
    EXPECT_EQ(QDir(dir).canonicalPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}
