// SPDX-License-Identifier: GPL-3.0-or-later
// A knob in the playground as a hand turns it: clicks, turns, step buttons and the wheel, each
// gesture one undo step named by the label beside the knob, a click none.
//
// The suite runs offscreen with Qt's test events, and once more under a real X server (Xvfb),
// where xdotool moves and clicks the system's own pointer: there the press really puts the
// pointer on the knob's tip, and a quick click's release was made before it did.
#include "PlaygroundFixture.h"

#include "KitGeometry.h"
#include "KitWindow.h"

#include <QCursor>
#include <QMessageBox>
#include <QProcess>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace RoraviVe;

namespace {

// The user's hand: the system's pointer under X, Qt's test events elsewhere.
class THand {
public:
    THand() : X_(QGuiApplication::platformName() == QLatin1String("xcb")) {}
    bool OnX() const { return X_; }

    // Press and release at once, at a point of w.
    void Click(QWidget *w, QPoint at) {
        if (X_) {
            XDo({"mousemove", Global(w, at), "click", "1"});
        } else {
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
        }
        Settle();
    }
    void Press(QWidget *w, QPoint at) {
        Held_ = w;
        At_ = at;
        if (X_)
            XDo({"mousemove", Global(w, at), "mousedown", "1"});
        else
            QTest::mousePress(w, Qt::LeftButton, {}, at);
        Settle();
    }
    // Moves the pointer by way from wherever it is now, as a hand does. Qt's test events come
    // from where the test says: as on a system that does not move the pointer onto the tip.
    void MoveBy(QPoint way) {
        if (X_) {
            XDo({"mousemove_relative", "--", QString::number(way.x()), QString::number(way.y())});
        } else {
            QTest::mouseMove(Held_, At_ + way / 2);
            QTest::mouseMove(Held_, At_ + way);
            At_ += way;
        }
        Settle();
    }
    void Release() {
        if (X_)
            XDo({"mouseup", "1"});
        else
            QTest::mouseRelease(Held_, Qt::LeftButton, {}, At_);
        Settle();
    }
    // Turns the wheel over w by notches (up when positive).
    void Wheel(QWidget *w, int notches) {
        const QPoint at = w->rect().center();
        if (X_) {
            XDo({"mousemove", Global(w, at), "click", "--repeat", QString::number(std::abs(notches)),
                 "--delay", "30", notches > 0 ? "4" : "5"});
        } else {
            for (int i = 0; i < std::abs(notches); ++i) {
                QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QSpontaneKeyEvent::setSpontaneous(&e); // travels on to the parents when ignored
                qApp->notify(w, &e);
            }
        }
        Settle();
    }

private:
    static QString Global(QWidget *w, QPoint at) {
        const QPoint g = w->mapToGlobal(at);
        return QString::number(g.x()) + QLatin1Char(' ') + QString::number(g.y());
    }
    // One xdotool command line; the window takes the events it made afterwards, together, as it
    // takes what a hand does while it is busy.
    static void XDo(const QStringList &words) {
        QStringList args;
        for (const QString &w : words)
            args << w.split(QLatin1Char(' '));
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
    }
    static void Settle() {
        QTest::qWait(100);
        QApplication::processEvents();
    }

    bool X_;
    QWidget *Held_ = nullptr;
    QPoint At_; // where Qt's test events put the pointer
};

class KnobGesture : public PlaygroundFixture {
protected:
    void SetUp() override {
        PlaygroundFixture::SetUp();
        Box->hide();
        Window = std::make_unique<TKitWindow>(nullptr, File("korvane-kit.ini"));
        Window->move(0, 0);
        Window->show();
        Window->activateWindow();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        ASSERT_TRUE(Window->OpenPatch(QStringLiteral(KORVANE_SOURCE_DIR "/tests/playground/data/five.pch")));
        QApplication::processEvents();
        Stack = Window->UndoStack();
    }
    void TearDown() override {
        Window->AskSaveChanges = [] { return int(QMessageBox::Discard); };
        Window.reset();
        PlaygroundFixture::TearDown();
    }
    TKnob *Knob(const QString &module, const QString &name = QStringLiteral("Knob1")) const {
        auto *m = dynamic_cast<TCustomModule *>(Window->Panel()->FindComponent(module));
        return m ? dynamic_cast<TKnob *>(m->FindComponent(name)) : nullptr;
    }
    // Lets the window turn what happened into its step.
    void Steps() {
        QApplication::processEvents();
        Window->Checkpoint();
    }

    THand Hand;
    std::unique_ptr<TKitWindow> Window;
    QUndoStack *Stack = nullptr;
};

// A click anywhere on a knob's face leaves its value exactly as it was and makes no step, on a
// knob whose value the pointer's tip shows exactly and on one it shows a little off.
TEST_F(KnobGesture, AClickChangesNothing) {
    for (const char *module : {"Lfo0", "Filter0", "Oscillator0"}) {
        SCOPED_TRACE(module);
        TKnob *k = Knob(module);
        ASSERT_NE(k, nullptr);
        const int before = k->Value(), steps = Stack->index();
        for (QPoint at : {QPoint(4, 20), QPoint(24, 6), k->KnobCentre()}) {
            Hand.Click(k, at);
            Steps();
            EXPECT_EQ(k->Value(), before) << at.x() << "," << at.y();
            EXPECT_EQ(Stack->index(), steps) << "no step";
        }
    }
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    Knob("Filter0")->parentWidget()->grab().save(
        QStringLiteral(SCREENSHOT_DIR "/knob-after-click%1.png").arg(Hand.OnX() ? "-xvfb" : ""));
}

// A turn goes by how far the hand moved from where it pressed, with the pointer put on the tip
// or not; it is one step, named by the label beside the knob.
TEST_F(KnobGesture, ATurnIsOneStepNamedByTheKnobsLabel) {
    TKnob *k = Knob("Filter0"); // "cutoff" stands below it
    const QPoint way(18, 6);
    const int steps = Stack->index();
    const QPoint tip = PointSub(PointOnCircle(k->KnobCentre(), AngleFromValue(0, k->Value(), 127), 14.5),
                                k->KnobCentre());
    Hand.Press(k, {5, 20});
    Hand.MoveBy(way);
    Hand.Release();
    Steps();
    EXPECT_EQ(k->Value(), ValueFromPoint(0, 127, tip + way));
    EXPECT_EQ(Stack->index(), steps + 1);
    EXPECT_EQ(Stack->undoText(), "Turn Filter cutoff");
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    k->parentWidget()->grab().save(QStringLiteral(SCREENSHOT_DIR "/knob-after-turn%1.png")
                                        .arg(Hand.OnX() ? "-xvfb" : ""));
}

// A run of clicks on one knob's step buttons is one step, and so are wheel notches that come
// less than half a second apart; the wheel over a knob without the focus changes nothing.
TEST_F(KnobGesture, StepButtonRunsAndWheelNotchesAreOneStepEach) {
    TKnob *k = Knob("Lfo0");
    const int start = k->Value(), steps = Stack->index();
    for (int i = 0; i < 3; ++i)
        Hand.Click(k->IncrementClicker(), k->IncrementClicker()->rect().center());
    Steps();
    EXPECT_EQ(k->Value(), start + 3);
    EXPECT_EQ(Stack->index(), steps + 1);
    EXPECT_EQ(Stack->undoText(), "Turn LFO freq");

    TKnob *other = Knob("Filter0");
    const int otherValue = other->Value();
    Hand.Wheel(other, 2); // not focused: the wheel is not the knob's
    Steps();
    EXPECT_EQ(other->Value(), otherValue);
    EXPECT_EQ(Stack->index(), steps + 1);

    Hand.Wheel(k, 2); // the knob has the focus from its step buttons
    Steps();
    EXPECT_EQ(k->Value(), start + 5);
    EXPECT_EQ(Stack->index(), steps + 2);
    QTest::qWait(600);
    Hand.Wheel(k, -1);
    Steps();
    EXPECT_EQ(k->Value(), start + 4);
    EXPECT_EQ(Stack->index(), steps + 3);
    Window->ActionUndo->trigger();
    Window->ActionUndo->trigger();
    EXPECT_EQ(k->Value(), start + 3);
}

} // namespace
