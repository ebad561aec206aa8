// SPDX-License-Identifier: GPL-3.0-or-later
#include "Display.h"
#include "KitTestUtil.h"
#include "Knob.h"

using DisplayTest = HostWindow;

// A display may live on the stack with Host as its parent because it is destroyed at the end of
// the test body, before the fixture's Host, and a dying QWidget takes itself out of its parent's
// child list.
TEST_F(DisplayTest, NewDisplay) {
    TDisplay d(&Host);
    // The first caption is a text of its own, not the shown value 0 run through FormatValue.
    EXPECT_EQ(d.Caption(), "0.57");
    EXPECT_EQ(d.ShownValue(), 0);
    EXPECT_EQ(d.size(), QSize(33, 15));
    EXPECT_EQ(d.Color(), QColor(0x00, 0x7B, 0x91));
    EXPECT_TRUE(d.DisplayFormats().Empty());
    EXPECT_EQ(d.DisplayFormat(), dfUnsigned);
    EXPECT_FALSE(d.Clickable());
    EXPECT_EQ(d.LinkedKnob(), nullptr);
}

TEST_F(DisplayTest, LinkingShowsTheKnobsValueOnlyWhenItDiffers) {
    TKnob k(&Host);
    TDisplay d(&Host);
    // This must come before the link: a knob starts at 64, which differs from the display's 0 and
    // would rewrite the caption.
    k.SetValue(0);
    k.SetDisplay(&d);
    EXPECT_EQ(d.LinkedKnob(), &k);
    EXPECT_EQ(d.Caption(), "0.57"); // the value (0) did not change
    // The hint takes over the display's text, even a caption that the link left alone.
    EXPECT_EQ(k.Hint(), "0.57");
    TKnob k64(&Host);
    // A display serves one knob, so this link also cuts the one from k; 64 differs from the shown
    // 0, so the caption is rewritten.
    k64.SetDisplay(&d);
    EXPECT_EQ(d.Caption(), "64");
    EXPECT_EQ(k64.Hint(), "64");
    EXPECT_EQ(k.Display(), nullptr);
    k64.SetValue(70);
    EXPECT_EQ(d.Caption(), "70");
    EXPECT_EQ(k64.ValueText(), "70");
}

TEST_F(DisplayTest, FormatsFollowTheAllowedSet) {
    TKnob k(&Host);
    TDisplay d(&Host);
    k.SetDisplay(&d);
    d.SetDisplayFormat(dfNote); // empty set: always plain decimal
    EXPECT_EQ(d.DisplayFormat(), dfUnsigned);
    EXPECT_EQ(d.Caption(), "64");
    d.SetDisplayFormats({});
    EXPECT_EQ(d.DisplayFormat(), dfUnsigned);

    // The current dfUnsigned is not in the new set, so the format moves on to dfSigned, which
    // shows 64 as 64 - 64 = 0.
    d.SetDisplayFormats({dfSigned, dfNote});
    EXPECT_EQ(d.DisplayFormat(), dfSigned);
    EXPECT_EQ(d.Caption(), "0");
    EXPECT_EQ(k.Hint(), "0");
    d.SetDisplayFormat(dfUnsigned); // outside the set: the next member after it
    EXPECT_EQ(d.DisplayFormat(), dfSigned);
    d.SetDisplayFormats({dfUnsigned, dfNote});
    // The search goes forward from dfSigned to dfNote, not back to dfUnsigned. Value 64 is 5 * 12
    // + 4, which gives E in octave 5 - 1 = 4, with a space where a sharp would stand.
    d.SetDisplayFormat(dfSigned);
    EXPECT_EQ(d.DisplayFormat(), dfNote);
    EXPECT_EQ(d.Caption(), "E4 ");
    EXPECT_EQ(k.Hint(), "E4 ");
}

TEST_F(DisplayTest, FormatValue) {
    TDisplay d(&Host);
    EXPECT_EQ(d.FormatValue(-5), "-5"); // empty set
    // A set with one member also makes that member the current format, so no call to
    // SetDisplayFormat is needed.
    d.SetDisplayFormats({dfSigned});
    EXPECT_EQ(d.FormatValue(0), "-64");
    EXPECT_EQ(d.FormatValue(64), "0");
    EXPECT_EQ(d.FormatValue(127), "63");
    d.SetDisplayFormats({dfNote});
    EXPECT_EQ(d.FormatValue(61), "C4#");
    EXPECT_EQ(d.FormatValue(128), "inv");
    d.SetDisplayFormats({dfUnsigned});
    // Plain decimal does not clamp to 127 and has no "inv" case.
    EXPECT_EQ(d.FormatValue(200), "200");
}

TEST_F(DisplayTest, ClicksCycleThroughTheAllowedFormats) {
    TKnob k(&Host);
    auto *d = new TDisplay(&Host);
    d->show();
    k.SetDisplay(d);
    d->SetClickable(true);
    // The new set moves the format to dfSigned, so the first click gives dfNote and the second
    // wraps around to dfSigned.
    d->SetDisplayFormats({dfSigned, dfNote});
    std::vector<TDisplayFormat> seen;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(d, Qt::LeftButton);
        seen.push_back(d->DisplayFormat());
    }
    EXPECT_EQ(seen, (std::vector<TDisplayFormat>{dfNote, dfSigned, dfNote}));
    QTest::mouseClick(d, Qt::RightButton);
    EXPECT_EQ(d->DisplayFormat(), dfNote);
}

TEST_F(DisplayTest, ClickWithOneFormatChangesNothing) {
    auto *d = new TDisplay(&Host);
    d->show();
    d->SetClickable(true);
    d->SetDisplayFormats({dfNote});
    // The first paint and those still queued must be over before the count is read, or a late one
    // would be blamed on the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->PaintCount() > 0; }));
    QTest::qWait(30);
    const QString caption = d->Caption();
    const int painted = d->PaintCount();
    QTest::mouseClick(d, Qt::LeftButton);
    // Repaints run from the event loop, so one requested by the click would show up only after
    // this wait.
    QTest::qWait(30);
    EXPECT_EQ(d->DisplayFormat(), dfNote);
    EXPECT_EQ(d->Caption(), caption);
    EXPECT_EQ(d->PaintCount(), painted);
}

TEST_F(DisplayTest, ClicksPassThroughUnlessClickable) {
    auto *beneath = new PressCounter(&Host);
    beneath->setGeometry(0, 0, 80, 40);
    beneath->show();
    auto *d = new TDisplay(&Host);
    d->move(10, 10);
    d->show();
    d->raise();
    d->SetDisplayFormats({dfUnsigned, dfSigned});
    // The click goes through the window's hit testing, which a click sent straight to the display
    // would skip. The point is (10, 5) inside the display and also lies over the counter.
    ClickWindow({20, 15});
    EXPECT_EQ(beneath->Presses, 1);
    EXPECT_EQ(d->DisplayFormat(), dfUnsigned);
    d->SetClickable(true);
    ClickWindow({20, 15});
    EXPECT_EQ(beneath->Presses, 1);
    EXPECT_EQ(d->DisplayFormat(), dfSigned);
}

TEST_F(DisplayTest, LoadedForcesTheHeight) {
    TDisplay d(&Host);
    d.resize(39, 30);
    d.Loaded();
    EXPECT_EQ(d.size(), QSize(39, 15));
}

TEST_F(DisplayTest, LooksLikeWhiteTextOnTeal) {
    auto *d = new TDisplay(&Host);
    d->SetCaption("88");
    d->show();
    const QImage shot = d->grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 7), QColor(0x00, 0x7B, 0x91));
    bool white = false;
    // One light pixel is enough, which keeps the test independent of the font. The teal background
    // has a lightness of about 72, far below 200.
    for (int x = 0; x < 20; ++x)
        for (int y = 2; y < 13; ++y)
            white = white || shot.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(white);
}
