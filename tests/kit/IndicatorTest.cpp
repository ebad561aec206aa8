// SPDX-License-Identifier: GPL-3.0-or-later
#include "Indicator.h"
#include "KitTestUtil.h"

using IndicatorTest = HostWindow;

TEST_F(IndicatorTest, NewLampIsDarkSizedToItsPicturesAndLetsTheMouseThrough) {
    TIndicator lamp(&Host);
    EXPECT_FALSE(lamp.Active());
    EXPECT_EQ(lamp.size(), QSize(9, 4));
    EXPECT_FALSE(lamp.Enabled());
    EXPECT_TRUE(lamp.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Paint counts are compared only after the event loop has run for a while, because a repaint is
// queued rather than done inside SetActive.
TEST_F(IndicatorTest, RepaintsOnlyOnAChange) {
    auto *lamp = new TIndicator(&Host);
    lamp->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lamp->PaintCount() > 0; }));
    QTest::qWait(30); // let every pending paint happen
    const int painted = lamp->PaintCount();
    // A new lamp is already dark, so this sets the state it has.
    lamp->SetActive(false);
    QTest::qWait(30);
    EXPECT_EQ(lamp->PaintCount(), painted);
    lamp->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lamp->PaintCount() > painted; }));
    // Paints left over from lighting the lamp must land in the count below, not in the check after
    // it.
    QTest::qWait(30);
    const int lit = lamp->PaintCount();
    lamp->SetActive(true);
    QTest::qWait(30);
    EXPECT_EQ(lamp->PaintCount(), lit);
}

TEST_F(IndicatorTest, ShowsYellowWhenLitAndOliveWhenDark) {
    auto *lamp = new TIndicator(&Host);
    lamp->move(10, 10);
    lamp->show();
    const QColor dark = PixelOf(lamp, {6, 2});
    lamp->SetActive(true);
    const QColor lit = PixelOf(lamp, {6, 2});
    EXPECT_GT(lit.red(), 200);
    EXPECT_GT(lit.green(), 200);
    EXPECT_LT(lit.blue(), 60);
    // The limits leave a gap between dark (below 180) and lit (above 200), so the two pictures
    // cannot both pass as the same colour.
    EXPECT_LT(dark.red(), 180);
    EXPECT_LT(dark.blue(), 60);
    // corners are transparent: the host's red shows through
    EXPECT_EQ(PixelOf(&Host, {10, 13}), QColor(0xFF, 0, 0));
}

TEST_F(IndicatorTest, ClicksReachTheControlBeneath) {
    auto *beneath = new PressCounter(&Host);
    beneath->setGeometry(0, 0, 50, 50);
    auto *lamp = new TIndicator(&Host);
    lamp->move(10, 10);
    beneath->show();
    lamp->show();
    lamp->raise();
    // This is (4, 1) inside the 9 by 4 lamp, which lies on top, so the press arrives beneath only
    // if the lamp lets it through.
    ClickWindow({14, 11});
    EXPECT_EQ(beneath->Presses, 1);
}

TEST_F(IndicatorTest, LargerBoundsLeaveTheRestUnpainted) {
    auto *lamp = new TIndicator(&Host);
    lamp->setGeometry(20, 20, 30, 20);
    lamp->SetActive(true);
    lamp->show();
    // Grabbing Host draws its children too, so its red shows wherever the lamp paints nothing. The
    // picture covers x 20 to 28 and y 20 to 23: (24, 21) is in it, while (40, 35) is only within
    // the lamp's bounds.
    const QImage shot = Host.grab().toImage();
    EXPECT_EQ(shot.pixelColor(40, 35), QColor(0xFF, 0, 0));
    EXPECT_NE(shot.pixelColor(24, 21), QColor(0xFF, 0, 0));
}
