// SPDX-License-Identifier: GPL-3.0-or-later
#include "Knob.h"
#include "Display.h"
#include "KitGeometry.h"
#include "KitTestUtil.h"

#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <climits>
#include <vector>

namespace {

struct Recorder {
    std::vector<int> Values;
    TOnValueChange Handler() {
        return [this](TKnob *, int v) { Values.push_back(v); };
    }
};

// Logs the turning calls to check their order and arguments.
class LoggingKnob : public TKnob {
public:
    using TKnob::TKnob;
    std::vector<std::string> Log;

protected:
    void BeginTurn() override {
        Log.push_back("begin");
        TKnob::BeginTurn();
    }
    void Turn(QPoint v) override {
        Log.push_back("turn " + std::to_string(v.x()) + "," + std::to_string(v.y()));
        TKnob::Turn(v);
    }
    void EndTurn(QPoint v) override {
        Log.push_back("end " + std::to_string(v.x()) + "," + std::to_string(v.y()));
        TKnob::EndTurn(v);
    }
};

} // namespace

class KnobTest : public HostWindow {
protected:
    void TearDown() override {
        // A turn puts the pointer on a knob's tip: off the knobs again for the next test.
        QCursor::setPos(Host.mapToGlobal(QPoint(Host.width() - 1, Host.height() - 1)));
        QApplication::processEvents();
    }
    TKnob *NewKnob(QPoint at = {20, 20}) {
        auto *k = new TKnob(&Host);
        k->move(at);
        k->show();
        return k;
    }
    static bool IsPointerPixel(const QColor &c) { return c == QColor(0, 0, 0) || c == QColor(0xFF, 0, 0); }
};

TEST_F(KnobTest, NewKnob) {
    TKnob *k = NewKnob();
    EXPECT_EQ(k->MinValue(), 0);
    EXPECT_EQ(k->MaxValue(), 127);
    EXPECT_EQ(k->Value(), 64);
    EXPECT_EQ(k->StepSize(), 1);
    EXPECT_EQ(k->Hint(), "64");
    EXPECT_EQ(k->ValueText(), "64");
    EXPECT_FALSE(k->Transparent());
    EXPECT_EQ(k->Color(), QColor(Qt::white));
    EXPECT_EQ(k->size(), QSize(29, 32));
    EXPECT_EQ(k->KnobCentre(), QPoint(14, 14));
    EXPECT_EQ(k->DecrementClicker()->geometry(), QRect(0, 23, 14, 9));
    EXPECT_EQ(k->IncrementClicker()->geometry(), QRect(14, 23, 14, 9));
    EXPECT_TRUE(k->TabStop());
    EXPECT_EQ(k->Display(), nullptr);
    EXPECT_EQ(k->Setter(), nullptr);
    // pointer straight up: drawn above the centre, nothing to the right of it
    EXPECT_TRUE(IsPointerPixel(PixelOf(k, {14, 4})));
    EXPECT_FALSE(IsPointerPixel(PixelOf(k, {22, 14})));

    TSmallKnob small(&Host);
    EXPECT_EQ(small.size(), QSize(21, 24));
    EXPECT_EQ(small.KnobCentre(), QPoint(10, 10));
    EXPECT_EQ(small.DecrementClicker()->geometry(), QRect(0, 15, 10, 9));
    EXPECT_EQ(small.IncrementClicker()->geometry(), QRect(10, 15, 10, 9));
}

TEST_F(KnobTest, SetValueRoundsClampsAndNotifiesOnlyOnChange) {
    TKnob *k = NewKnob();
    Recorder r;
    k->SetOnValueChange(r.Handler());
    EXPECT_EQ(r.Values, std::vector<int>{64}); // assigning the handler reports the current value
    ASSERT_TRUE(QTest::qWaitFor([&] { return k->PaintCount() > 0; }));
    QTest::qWait(30);
    const int painted = k->PaintCount();

    k->SetValue(64);
    k->SetStepSize(4);
    k->SetValue(63); // rounds to 64 again
    QTest::qWait(30);
    EXPECT_EQ(r.Values.size(), 1u);
    EXPECT_EQ(k->PaintCount(), painted + 1); // only the step change repainted

    struct Case {
        int step, in, out;
    } cases[] = {{2, 3, 4}, {2, -3, 0}, {2, 77, 78}, {1, 500, 127}, {1, -500, 0}, {10, 15, 20}, {0, 33, 33}};
    for (const Case &c : cases) {
        k->SetStepSize(c.step);
        k->SetValue(c.in);
        EXPECT_EQ(k->Value(), c.out) << "step " << c.step << " value " << c.in;
        EXPECT_EQ(k->Hint(), QString::number(c.out));
    }
    EXPECT_EQ(r.Values, (std::vector<int>{64, 4, 0, 78, 127, 0, 20, 33}));
}

TEST_F(KnobTest, RangeChangesNotifyOnlyWhenTheValueIsClamped) {
    TKnob *k = NewKnob();
    Recorder r;
    k->SetOnValueChange(r.Handler());
    k->SetMaxValue(100);
    EXPECT_EQ(r.Values.size(), 1u);
    k->SetMaxValue(50);
    EXPECT_EQ(k->Value(), 50);
    k->SetMinValue(60); // now min > max: the sorted bounds 50..60 clamp
    EXPECT_EQ(k->Value(), 50);
    EXPECT_EQ(r.Values, (std::vector<int>{64, 50}));
}

TEST_F(KnobTest, EqualBoundsPointRightAndHoldTheirValue) {
    TKnob *k = NewKnob();
    k->SetMinValue(50);
    k->SetMaxValue(50);
    EXPECT_EQ(k->Value(), 50);
    k->StepUp();
    k->StepDown();
    EXPECT_EQ(k->Value(), 50);
    Mouse(k, QEvent::MouseButtonPress, {3, 3});
    Mouse(k, QEvent::MouseMove, {3, 28});
    Mouse(k, QEvent::MouseButtonRelease, {27, 5});
    EXPECT_EQ(k->Value(), 50);
    QApplication::processEvents();
    EXPECT_TRUE(IsPointerPixel(PixelOf(k, {24, 14})));
    EXPECT_FALSE(IsPointerPixel(PixelOf(k, {14, 4})));
}

TEST_F(KnobTest, ReversedBoundsRunTheOtherWay) {
    TKnob *k = NewKnob();
    k->SetMinValue(127);
    k->SetMaxValue(0);
    k->SetValue(64);
    EXPECT_EQ(k->Value(), 64);
    EXPECT_EQ(k->MinValue(), 127);
    k->SetValue(200);
    EXPECT_EQ(k->Value(), 127);
    k->SetValue(-3);
    EXPECT_EQ(k->Value(), 0);
    // MinValue (127) still sits at the lower left
    Mouse(k, QEvent::MouseButtonPress, {14, 14});
    Mouse(k, QEvent::MouseMove, k->mapFromGlobal(QCursor::pos())); // the pointer, put on the tip
    Mouse(k, QEvent::MouseMove, {4, 24});
    EXPECT_EQ(k->Value(), 127);
    Mouse(k, QEvent::MouseButtonRelease, {24, 24});
    EXPECT_EQ(k->Value(), 0);
}

TEST_F(KnobTest, StepZeroLeavesButtonsAndKeysWithoutEffect) {
    TKnob *k = NewKnob();
    k->SetStepSize(0);
    k->SetValue(63);
    EXPECT_EQ(k->Value(), 63);
    k->setFocus();
    QTest::keyClick(k, Qt::Key_Up);
    QTest::mouseClick(k->IncrementClicker(), Qt::LeftButton);
    EXPECT_EQ(k->Value(), 63);
}

TEST_F(KnobTest, UpAndDownKeysStepAndOtherKeysDoNothing) {
    TKnob *k = NewKnob();
    k->SetStepSize(5);
    k->setFocus();
    QTest::keyClick(k, Qt::Key_Up);
    EXPECT_EQ(k->Value(), 70); // 64 + 5 = 69 rounds to 70
    QTest::keyClick(k, Qt::Key_Down);
    EXPECT_EQ(k->Value(), 65);
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_A, Qt::Key_Home})
        QTest::keyClick(k, key);
    EXPECT_EQ(k->Value(), 65);
}

TEST_F(KnobTest, ClickerClickFocusesTheKnob) {
    TKnob *k = NewKnob();
    auto *other = new QWidget(&Host);
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    other->setFocus();
    ASSERT_FALSE(k->hasFocus());
    QTest::mouseClick(k->IncrementClicker(), Qt::LeftButton);
    EXPECT_EQ(k->Value(), 65);
    EXPECT_TRUE(k->hasFocus());
    EXPECT_TRUE(k->DecrementClicker()->FocusLook());
    EXPECT_TRUE(k->IncrementClicker()->FocusLook());
    other->setFocus();
    EXPECT_FALSE(k->IncrementClicker()->FocusLook());
}

TEST_F(KnobTest, TurningFollowsTheDirectionFromTheCentre) {
    TKnob *k = NewKnob();
    Mouse(k, QEvent::MouseButtonPress, {20, 5});
    EXPECT_TRUE(k->Turning());
    EXPECT_TRUE(k->hasFocus());
    // The press grabs the pointer at its tip: value 64 points straight up, tip at (14, 0).
    EXPECT_EQ(QCursor::pos(), k->mapToGlobal(QPoint(14, 0)));
    Mouse(k, QEvent::MouseMove, {14, 0}); // the pointer, put on the tip, reports from there
    EXPECT_EQ(k->Value(), 64);
    Mouse(k, QEvent::MouseMove, {14, 28}); // straight below the centre
    EXPECT_EQ(k->Value(), 0);
    Mouse(k, QEvent::MouseMove, {15, 28}); // slightly right of straight down
    EXPECT_EQ(k->Value(), 127);
    Mouse(k, QEvent::MouseMove, {0, 14}); // left: 21
    EXPECT_EQ(k->Value(), 21);
    Mouse(k, QEvent::MouseMove, {-50, 14}); // outside the knob: the direction still counts
    EXPECT_EQ(k->Value(), 21);
    Mouse(k, QEvent::MouseButtonRelease, {24, 14}); // right: 106
    EXPECT_FALSE(k->Turning());
    EXPECT_EQ(k->Value(), 106);
    Mouse(k, QEvent::MouseMove, {14, 28}); // no longer turning
    EXPECT_EQ(k->Value(), 106);
}

// A pointer that was not put on the tip (the press's events come from where it was pressed):
// each vector is the tip's plus the pointer's way since the press.
TEST_F(KnobTest, TurnCallsComeInTheirOrder) {
    auto *k = new LoggingKnob(&Host);
    k->show();
    Mouse(k, QEvent::MouseButtonPress, {3, 3});
    Mouse(k, QEvent::MouseMove, {13, 17});
    Mouse(k, QEvent::MouseButtonRelease, {14, 7});
    const std::vector<std::string> expected = {"begin",      "turn 0,-14", // the tip of the pointer at 64
                                               "turn 0,-14", "turn 10,0",  // move: previous, then new
                                               "turn 10,0",  "end 11,-10"}; // release: previous, end
    EXPECT_EQ(k->Log, expected);
    EXPECT_EQ(k->Value(), RoraviVe::ValueFromPoint(0, 127, QPoint(11, -10)));
    EXPECT_EQ(TKnob::TurnOrigin, QPoint(14, 14));
}

// Whether or not the system put the pointer on the tip, the same hand movement turns the knob
// the same way: what counts is how far the pointer went from where it was.
TEST_F(KnobTest, ATurnDoesNotDependOnThePointerBeingPutOnTheTip) {
    const QPoint press{3, 20}, tip{14, 0}, way{10, 14};
    const int expected = RoraviVe::ValueFromPoint(0, 127, QPoint(0, -14) + way); // (10, 0): 106
    for (bool warped : {true, false}) {
        TKnob *k = NewKnob();
        Mouse(k, QEvent::MouseButtonPress, press);
        const QPoint from = warped ? tip : press;
        if (warped)
            Mouse(k, QEvent::MouseMove, tip); // the pointer arrives on the tip
        Mouse(k, QEvent::MouseMove, from + way / 2);
        Mouse(k, QEvent::MouseMove, from + way);
        Mouse(k, QEvent::MouseButtonRelease, from + way);
        EXPECT_EQ(k->Value(), expected) << (warped ? "put on the tip" : "left where it was");
        delete k;
    }
}

// A click (press and release at one point) leaves the value exactly as it was, also where the
// tip's direction gives a value a little off, and whether the release comes from the press point
// (a quick click, or a system that does not move the pointer) or from the tip.
TEST_F(KnobTest, AClickLeavesTheValueExactlyAsItWas) {
    const struct {
        int Min, Max, Value;
    } ranges[] = {{0, 127, 90}, {0, 1000, 333}, {-5000, 5000, 1234}, {0, 127, 64}};
    for (const auto &r : ranges) {
        for (bool warped : {false, true}) {
            SCOPED_TRACE(std::to_string(r.Max) + (warped ? " put on the tip" : ""));
            TKnob *k = NewKnob();
            k->SetMinValue(r.Min);
            k->SetMaxValue(r.Max);
            k->SetValue(r.Value);
            Recorder changes;
            k->SetOnValueChange(changes.Handler());
            changes.Values.clear();
            const QPoint press{4, 22};
            Mouse(k, QEvent::MouseButtonPress, press);
            const QPoint release = warped ? k->mapFromGlobal(QCursor::pos()) : press;
            if (warped)
                Mouse(k, QEvent::MouseMove, release);
            Mouse(k, QEvent::MouseButtonRelease, release);
            EXPECT_EQ(k->Value(), r.Value);
            EXPECT_TRUE(changes.Values.empty()) << changes.Values.size() << " changes";
            delete k;
        }
    }
}

// The wheel steps a knob with the focus, a step a notch (smaller steps of a fine wheel add up);
// over a knob without the focus it scrolls what holds the knob.
TEST_F(KnobTest, WheelStepsAFocusedKnobAndScrollsOtherwise) {
    QScrollArea area(&Host);
    area.resize(150, 100);
    auto *content = new QWidget;
    content->resize(140, 600);
    auto *k = new TKnob(content);
    k->move(20, 20);
    area.setWidget(content);
    area.show();
    QApplication::processEvents();
    QScrollBar *bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto wheel = [&](int angle) {
        const QPoint at = k->rect().center();
        QWheelEvent e(at, k->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e); // as the window system's: it travels on when ignored
        qApp->notify(k, &e);
    };
    wheel(-120);
    EXPECT_EQ(k->Value(), 64);
    EXPECT_GT(bar->value(), 0) << "the area scrolled";
    k->setFocus();
    const int scrolled = bar->value();
    wheel(120);
    EXPECT_EQ(k->Value(), 65);
    wheel(60);
    EXPECT_EQ(k->Value(), 65);
    wheel(60);
    EXPECT_EQ(k->Value(), 66);
    wheel(-240);
    EXPECT_EQ(k->Value(), 64);
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(KnobTest, RightButtonDoesNotTurn) {
    TKnob *k = NewKnob();
    Mouse(k, QEvent::MouseButtonPress, {3, 20}, Qt::RightButton);
    EXPECT_FALSE(k->Turning());
    EXPECT_EQ(k->Value(), 64);
}

TEST_F(KnobTest, ClickerRepeatsOnItsScheduleOnlyWhileHeld) {
    TKnob *k = NewKnob();
    TClicker *up = k->IncrementClicker();
    EXPECT_EQ(up->RepeatTimer(), nullptr);
    Mouse(up, QEvent::MouseButtonPress, {5, 4});
    ASSERT_NE(up->RepeatTimer(), nullptr);
    EXPECT_TRUE(up->RepeatTimer()->isActive());
    EXPECT_EQ(up->RepeatTimer()->interval(), 200);
    EXPECT_EQ(k->Value(), 64); // the press alone steps nothing
    std::vector<int> intervals;
    for (int tick = 0; tick < 23; ++tick) {
        up->RepeatTick();
        intervals.push_back(up->RepeatTimer()->interval());
    }
    EXPECT_EQ(k->Value(), 64 + 23);
    for (int tick = 0; tick <= 20; ++tick)
        EXPECT_EQ(intervals[tick], 100) << tick;
    EXPECT_EQ(intervals[21], 50);
    EXPECT_EQ(intervals[22], 50);
    // releasing over the button adds the button's own click and stops the timer
    Mouse(up, QEvent::MouseButtonRelease, {5, 4});
    EXPECT_EQ(k->Value(), 64 + 24);
    EXPECT_FALSE(up->RepeatTimer()->isActive());
    up->RepeatTick(); // a late tick after the release does nothing
    EXPECT_EQ(k->Value(), 64 + 24);
}

TEST_F(KnobTest, ClickerReleasedOffTheButtonAddsNoStep) {
    TKnob *k = NewKnob();
    TClicker *down = k->DecrementClicker();
    Mouse(down, QEvent::MouseButtonPress, {5, 4});
    Mouse(down, QEvent::MouseMove, {5, 40}); // dragged off: the timer still steps while held
    down->RepeatTick();
    EXPECT_EQ(k->Value(), 63);
    Mouse(down, QEvent::MouseButtonRelease, {5, 40});
    EXPECT_EQ(k->Value(), 63);
}

TEST_F(KnobTest, ShortClickStepsOnceAndTheTimerRunsWhileHeld) {
    TKnob *k = NewKnob();
    TClicker *up = k->IncrementClicker();
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(k->Value(), 65);
    // with the real timer: held, the value keeps climbing; released, it stops
    Mouse(up, QEvent::MouseButtonPress, {5, 4});
    EXPECT_TRUE(QTest::qWaitFor([&] { return k->Value() >= 67; }, 10000));
    Mouse(up, QEvent::MouseButtonRelease, {5, 40});
    const int released = k->Value();
    QTest::qWait(400);
    EXPECT_EQ(k->Value(), released);
}

TEST_F(KnobTest, RightButtonOnAClickerStartsTheTimerButNeverRepeats) {
    TKnob *k = NewKnob();
    TClicker *up = k->IncrementClicker();
    Mouse(up, QEvent::MouseButtonPress, {5, 4}, Qt::RightButton);
    ASSERT_NE(up->RepeatTimer(), nullptr);
    EXPECT_TRUE(up->RepeatTimer()->isActive());
    for (int i = 0; i < 5; ++i)
        up->RepeatTick();
    EXPECT_EQ(k->Value(), 64);
    Mouse(up, QEvent::MouseButtonRelease, {5, 4}, Qt::RightButton);
    EXPECT_FALSE(up->RepeatTimer()->isActive());
    EXPECT_EQ(k->Value(), 64);
}

TEST_F(KnobTest, ErrorInARepeatedClickStopsTheTimer) {
    TKnob *k = NewKnob();
    k->SetMaxValue(INT_MAX);
    k->SetMinValue(INT_MAX - 10);
    k->SetValue(INT_MAX);
    TClicker *up = k->IncrementClicker();
    Mouse(up, QEvent::MouseButtonPress, {5, 4});
    EXPECT_THROW(up->RepeatTick(), RoraviVe::EIntOverflow);
    EXPECT_FALSE(up->RepeatTimer()->isActive());
    EXPECT_EQ(k->Value(), INT_MAX);
    EXPECT_THROW(k->StepUp(), RoraviVe::EIntOverflow);
    k->SetStepSize(2);
    EXPECT_THROW(k->SetValue(INT_MAX), RoraviVe::EIntOverflow);
    EXPECT_EQ(k->Value(), INT_MAX);
}

TEST_F(KnobTest, SetterIsLitAtItsDefaultAndClickingSetsTheKnobBack) {
    TKnob *k = NewKnob();
    auto *s = new TSetter(&Host);
    s->move(100, 10);
    s->show();
    EXPECT_EQ(s->size(), QSize(9, 6));
    EXPECT_EQ(s->DefaultValue(), 64);
    Recorder r;
    k->SetOnValueChange(r.Handler());
    k->SetSetter(s);
    EXPECT_EQ(s->LinkedKnob(), k);
    EXPECT_TRUE(s->Active());
    EXPECT_EQ(r.Values, (std::vector<int>{64, 64})); // linking a setter reports the value too
    k->SetValue(10);
    EXPECT_FALSE(s->Active());
    ClickWindow({104, 11});
    EXPECT_EQ(k->Value(), 64);
    EXPECT_TRUE(s->Active());
}

TEST_F(KnobTest, SetterWithoutKnobIgnoresClicksAndDoesNotPassThem) {
    auto *beneath = new PressCounter(&Host);
    beneath->setGeometry(90, 0, 40, 40);
    beneath->show();
    auto *s = new TSetter(&Host);
    s->move(100, 10);
    s->show();
    s->raise();
    ClickWindow({104, 11});
    EXPECT_EQ(beneath->Presses, 0);
    EXPECT_FALSE(s->Active());
}

TEST_F(KnobTest, SetterDefaultChanges) {
    TKnob *k = NewKnob();
    TSetter s(&Host);
    k->SetSetter(&s);
    k->SetValue(30);
    s.SetDefaultValue(30); // dark: the knob does not move, the lamp stays dark
    EXPECT_EQ(k->Value(), 30);
    EXPECT_FALSE(s.Active());
    k->SetValue(31);
    k->SetValue(30); // recomputed at the next value change
    EXPECT_TRUE(s.Active());
    s.SetDefaultValue(40); // lit: the knob follows the new default
    EXPECT_EQ(k->Value(), 40);
    EXPECT_TRUE(s.Active());
    k->SetStepSize(10);
    s.SetDefaultValue(47); // lit: moves the knob, which rounds to 50 and reports the lamp dark
    EXPECT_EQ(k->Value(), 50);
    EXPECT_FALSE(s.Active());
    s.SetDefaultValue(200); // outside the range: a click clamps, the lamp stays dark
    s.ApplyDefault();
    EXPECT_EQ(k->Value(), 127);
    EXPECT_FALSE(s.Active());
}

TEST_F(KnobTest, LinksAreClearedFromBothSides) {
    TKnob *k1 = NewKnob();
    TKnob *k2 = NewKnob({60, 20});
    auto *s = new TSetter(&Host);
    auto *d = new TDisplay(&Host);
    k1->SetSetter(s);
    k1->SetDisplay(d);
    k2->SetSetter(s); // a setter serves one knob
    EXPECT_EQ(k1->Setter(), nullptr);
    EXPECT_EQ(s->LinkedKnob(), k2);
    k2->SetDisplay(d); // so does a display
    EXPECT_EQ(k1->Display(), nullptr);
    EXPECT_EQ(d->LinkedKnob(), k2);
    delete s;
    EXPECT_EQ(k2->Setter(), nullptr);
    delete k2;
    EXPECT_EQ(d->LinkedKnob(), nullptr);
    k1->SetDisplay(d);
    delete d;
    EXPECT_EQ(k1->Display(), nullptr);
    k1->SetValue(3); // no dangling links left
    EXPECT_EQ(k1->Hint(), "3");
}

TEST_F(KnobTest, TransparentKnobShapesItselfToTheFace) {
    auto *beneath = new PressCounter(&Host);
    beneath->setGeometry(0, 0, 100, 100);
    beneath->show();
    TKnob *k = NewKnob();
    k->raise();
    k->SetTransparent(true);
    const QRegion idle = k->mask();
    EXPECT_TRUE(idle.contains(QPoint(14, 14)));  // disc
    EXPECT_TRUE(idle.contains(QPoint(2, 27)));   // lower-left bar
    EXPECT_TRUE(idle.contains(QPoint(27, 27)));  // lower-right bar
    EXPECT_FALSE(idle.contains(QPoint(14, 30))); // button strip cut away
    EXPECT_FALSE(idle.contains(QPoint(0, 0)));

    ClickWindow({20 + 14, 20 + 30}); // the strip: reaches what lies beneath
    EXPECT_EQ(beneath->Presses, 1);
    EXPECT_EQ(k->Value(), 64);
    ClickWindow({20 + 14, 20 + 8}); // the disc: reaches the knob (press at the tip, value unchanged)
    EXPECT_EQ(beneath->Presses, 1);
    EXPECT_TRUE(k->hasFocus());

    // focused (or hovered): the strip with its buttons becomes part of the knob
    EXPECT_TRUE(k->mask().contains(QPoint(14, 30)));
    EXPECT_FALSE(k->mask().contains(QPoint(28, 30))); // right edge exclusive
    ClickWindow({20 + 20, 20 + 28});
    EXPECT_EQ(k->Value(), 65);
    EXPECT_EQ(beneath->Presses, 1);

    // the window's own clicks made the knob hot; leave it and take the focus away
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(k->IncrementClicker(), &leave);
    QApplication::sendEvent(k, &leave);
    Host.setFocus();
    EXPECT_FALSE(k->Hot());
    EXPECT_FALSE(k->mask().contains(QPoint(14, 30)));
    QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(14, 14));
    QApplication::sendEvent(k, &enter);
    EXPECT_TRUE(k->Hot());
    EXPECT_TRUE(k->mask().contains(QPoint(14, 30)));
    QApplication::sendEvent(k, &leave);
    EXPECT_FALSE(k->Hot());
    EXPECT_FALSE(k->mask().contains(QPoint(14, 30)));

    k->SetTransparent(false);
    EXPECT_EQ(k->mask(), QRegion(0, 0, 29, 32));
}

TEST_F(KnobTest, PointerIsRedWhileFocused) {
    TKnob *k = NewKnob();
    auto redOrBlack = [&] { return PixelOf(k, {14, 4}); };
    EXPECT_EQ(redOrBlack(), QColor(0, 0, 0));
    k->setFocus();
    EXPECT_EQ(redOrBlack(), QColor(0xFF, 0, 0));
}

TEST_F(KnobTest, WideRangesStillPaint) {
    TKnob *k = NewKnob();
    k->SetMinValue(INT_MIN);
    k->SetMaxValue(INT_MAX);
    k->SetValue(INT_MAX);
    EXPECT_TRUE(IsPointerPixel(PixelOf(k, {22, 22}))); // lower right: the end of the scale
}
