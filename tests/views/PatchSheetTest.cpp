// SPDX-License-Identifier: GPL-3.0-or-later
#include "Display.h"
#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "Knob.h"
#include "RadioGroup.h"
#include "SheetHandlers.h"
#include "ViewsCommon.h"
#include "ViewsTestUtil.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Patch settings of slot C (opcode 0x1F, subcommand 0x10).
const char *const kSlotC = "7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D";
// Synth settings with status: voice counts 4, 2, 0, 0.
const char *const kSynthStatus =
    "78 06 05 01 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 "
    "00 03 43 01 10 00 14 08 02 00 00 00 3D";

// A parameter change: opcode 0x13, subcommand 0x40.
ByteArray ParamChange(std::uint8_t slot, std::uint8_t section, std::uint8_t module, std::uint8_t parameter,
                      std::uint8_t value) {
    // The opcode and the slot share the first byte: 0x13 shifted left by two is 0x4C, and the low
    // two bits hold the slot, so slot 1 gives 0x4D. The slot must be 0 to 3. Slot 4 would vanish,
    // because bit 2 is already set in 0x4C.
    return WithChecksum(
        {static_cast<std::uint8_t>(0x4C | slot), 0x06, 0x05, 0x40, section, module, parameter, value});
}

// The four sheets wired to the interpreter's notifications, as the main window wires them.
class PatchSheets : public ::testing::Test {
protected:
    // Builds four fresh sheets for each test and points the interpreter's global hooks at them, so
    // that a message passed to Interpret ends up in the controls.
    void SetUp() override {
        for (auto &f : Owned) {
            f = std::make_unique<TFramePatchSettings>(nullptr);
            f->resize(600, 299); // wiring panel: 299 - 188 = 111 pixels
            f->show();
        }
        // Sheets holds plain pointers in the form the Apply functions take; Owned keeps the
        // objects alive. Index 0 is slot A, index 3 is slot D.
        for (int i = 0; i < 4; ++i)
            Sheets[i] = Owned[i].get();
        // The lambdas pass on whatever arguments the hook has and put the array of sheets in
        // front. They read Sheets at the time of the call, so a test may change an entry later.
        OnPatchSettings = [this](auto... args) { ApplyPatchSettings(Sheets, args...); };
        OnVoiceCounts = [this](auto... args) { ApplyVoiceCounts(Sheets, args...); };
        OnParamChange = [this](auto... args) { ApplyParamChange(Sheets, args...); };
    }
    // The hooks are globals that outlive the fixture, and their lambdas hold its this pointer.
    // They must be emptied before the fixture goes, or a later Interpret would call into a
    // destroyed object.
    void TearDown() override {
        OnPatchSettings = nullptr;
        OnVoiceCounts = nullptr;
        OnParamChange = nullptr;
        OnSynthSettings = nullptr;
    }

    // The texts of the six edit boxes in a fixed order that the expected lists rely on, with each
    // maximum before its minimum. In "4, 127, 1, 96, 36, 10" the pair 127, 1 is the velocity range
    // and 96, 36 the keyboard range.
    static QStringList Edits(const TFramePatchSettings &f) {
        QStringList texts;
        for (QLineEdit *e : {f.EditVoicesRequested, f.EditVelocityRangeMax, f.EditVelocityRangeMin,
                             f.EditKeyboardRangeMax, f.EditKeyboardRangeMin, f.EditPortamentoTime})
            texts << e->text();
        return texts;
    }
    // Everything that is not an edit box, in one string.
    static std::string Marks(const TFramePatchSettings &f) {
        // The string starts with three label texts: voices granted, bend range and divider
        // position. Fields are separated by spaces, so a failed comparison shows which control
        // differs.
        std::string s = f.LabelVoicesGranted->text().toStdString() + " " +
                        f.LabelBendRangeSemitones->text().toStdString() + " " +
                        f.LabelDividerBarPosition->text().toStdString() + " ";
        // The two radio buttons are read separately, so that "neither chosen" shows as ".." and
        // both chosen at once would show as "NA".
        s += f.RadioButtonPortamentoNormal->isChecked() ? 'N' : '.';
        s += f.RadioButtonPortamentoAuto->isChecked() ? 'A' : '.';
        s += ' ';
        // A radio group without a selection gives -1, which keeps it apart from the first item, 0.
        s += std::to_string(f.RadioGroupPedalMode->ItemIndex()) + " " +
             std::to_string(f.RadioGroupOctaveShift->ItemIndex()) + " ";
        s += f.CheckBoxVoiceRetrigPoly->isChecked() ? 'P' : '.';
        s += f.CheckBoxVoiceRetrigCommon->isChecked() ? 'C' : '.';
        s += ' ';
        // One character per colour in the order red, blue, yellow, gray, green, purple, white; 'v'
        // is down and '^' is up. The example message gives "v^v^v^v".
        for (QToolButton *b : {f.SpeedButtonRed, f.SpeedButtonBlue, f.SpeedButtonYellow, f.SpeedButtonGray,
                               f.SpeedButtonGreen, f.SpeedButtonPurple, f.SpeedButtonWhite})
            s += b->isChecked() ? 'v' : '^';
        for (TKnob *k : f.Knobs) {
            s += ' ';
            s += std::to_string(k->Value());
        }
        return s;
    }

    // Runs the posted divider request and then one tick of the divider timer.
    static void Settle(TFramePatchSettings &f) {
        // The order matters: handling the posted request sets PendingDividerHeight, and the tick
        // then moves the divider to that height. Calling the timer's handler directly spares the
        // test a wait for the real interval.
        QCoreApplication::sendPostedEvents(&f);
        f.TimerDividerTimer();
    }

    // Owned is a member, so the sheets are destroyed after TearDown has emptied the hooks.
    std::array<std::unique_ptr<TFramePatchSettings>, 4> Owned;
    std::array<TFramePatchSettings *, 4> Sheets{};
};

// What Marks gives for a sheet that has had no message: labels and knobs at 0, no radio button
// chosen (".." and -1), no box ticked, all seven colour buttons up.
const std::string kFresh = "0 0 0 .. -1 -1 .. ^^^^^^^ 0 0 0 0";

// Sends one complete patch settings message and checks both that it reaches all the controls it
// describes and that it leaves the other three sheets alone.
TEST_F(PatchSheets, SlotCExampleFillsOnlySheetC) {
    // Interpret does two things here: it returns the message in words and, on the way, calls the
    // hooks that fill the sheet.
    const std::string meaning = Interpret(Bytes(kSlotC));
    EXPECT_EQ(meaning.substr(0, 2), "C ");
    TFramePatchSettings &c = *Sheets[2];
    // The voices requested travel as one less than shown, so the 4 here stands for a 3 in the
    // message.
    EXPECT_EQ(Edits(c), QStringList({"4", "127", "1", "96", "36", "10"}));
    // Granted stays 0 because the voice counts come with another message. The rest reads: bend
    // range 2, divider 50, portamento "Auto", pedal item 0, octave item 2, "Poly" ticked, and red,
    // yellow, green and white down. The knobs wait for parameter changes.
    EXPECT_EQ(Marks(c), "0 2 50 .A 0 2 P. v^v^v^v 0 0 0 0");
    EXPECT_EQ(c.RadioGroupPedalMode->Button(0)->text(), "Sustain");
    EXPECT_TRUE(c.RadioGroupOctaveShift->Button(2)->isChecked());
    EXPECT_EQ(c.RadioGroupOctaveShift->Button(2)->text(), "0");
    // Slots A, B and D must look as if no message had come: empty boxes and the fresh marks.
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(Edits(*Sheets[i]).join(""), "") << i;
        EXPECT_EQ(Marks(*Sheets[i]), kFresh) << i;
    }
    // The label shows 50 as soon as the message is handled, but the box itself gets its height
    // from the posted request and the tick after it.
    Settle(c);
    EXPECT_EQ(c.WireBoxPoly->height(), 50);
    SaveShot(c, "slot-c");
}

// One message carries the counts of all four slots, so a mix-up of the slot order would show here.
TEST_F(PatchSheets, VoiceCountsGoToTheirSheets) {
    Interpret(Bytes(kSynthStatus));
    const char *granted[] = {"4", "2", "0", "0"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Sheets[i]->LabelVoicesGranted->text(), granted[i]) << i;
    // Calls the handler directly with the counts in the order A to D. 255, the largest value of a
    // byte, must appear unchanged and unsigned.
    ApplyVoiceCounts(Sheets, 1, 255, 3, 16);
    EXPECT_EQ(Sheets[1]->LabelVoicesGranted->text(), "255");
    EXPECT_EQ(Sheets[3]->LabelVoicesGranted->text(), "16");
}

// A parameter change moves a knob when section is 2, module is 1 and the parameter is 0 to 3; the
// parameter is then the index of the knob.
TEST_F(PatchSheets, MorphKnobFollowsOnlyMorphModuleOneParametersZeroToThree) {
    Interpret(ParamChange(1, 2, 1, 3, 100));
    // Slot 1 is sheet B and parameter 3 its fourth knob. The hint has to follow the value.
    EXPECT_EQ(Sheets[1]->Knobs[3]->Value(), 100);
    EXPECT_EQ(Sheets[1]->Knobs[3]->Hint(), "100");
    EXPECT_EQ(Marks(*Sheets[0]), kFresh);
    // Each row misses the rule in one place: module 2, section 1, parameter 4 (one past the last
    // knob), section 0, module 0.
    const struct {
        std::uint8_t Section, Module, Parameter;
    } ignored[] = {{2, 2, 3}, {1, 1, 3}, {2, 1, 4}, {0, 1, 0}, {2, 0, 0}};
    for (const auto &c : ignored) {
        // The value 7 differs from both values the knobs hold by now, 0 and 100, so a change that
        // slipped through would be seen in the marks.
        Interpret(ParamChange(1, c.Section, c.Module, c.Parameter, 7));
        EXPECT_EQ(Marks(*Sheets[1]), "0 0 0 .. -1 -1 .. ^^^^^^^ 0 0 0 100")
            << int(c.Section) << " " << int(c.Module) << " " << int(c.Parameter);
    }
    // The other corner of the range: last slot, first knob, largest value.
    Interpret(ParamChange(3, 2, 1, 0, 127));
    EXPECT_EQ(Sheets[3]->Knobs[0]->Value(), 127);
    // The displays are not linked to the knobs.
    for (TDisplay *d : Sheets[1]->Displays)
        EXPECT_EQ(d->Caption(), "--");
}

// Slot numbers index an array of four, so the handlers must check both the number and the pointer
// they find there.
TEST_F(PatchSheets, SlotNumbersBeyondDDoNothing) {
    // 4 is the first number past slot D. It must not wrap round to slot A or reach beyond the
    // array.
    ApplyParamChange(Sheets, 4, 2, 1, 0, 50);
    // The settings given are not zero, so a sheet that wrongly took them would no longer match
    // kFresh.
    ApplyPatchSettings(Sheets, 7, 1, 2, 3, 4, 5, 6, 1, 3, 1, 2, 1, 1, 50, 1, 1, 1, 1, 1, 1, 1);
    for (auto *f : Sheets)
        EXPECT_EQ(Marks(*f), kFresh);
    // Only slot B has a sheet here; the other entries are null.
    std::array<TFramePatchSettings *, 4> partial{nullptr, Sheets[1], nullptr, nullptr};
    ApplyVoiceCounts(partial, 1, 2, 3, 4); // a missing sheet is skipped, not dereferenced
    // B takes the second count. The null entry before it must not end the loop or shift the counts
    // along.
    EXPECT_EQ(Sheets[1]->LabelVoicesGranted->text(), "2");
    ApplyParamChange(partial, 0, 2, 1, 0, 50); // slot A has no sheet: no other sheet takes it
    // This looks at all four real sheets, including the three left out of the partial array.
    for (auto *f : Sheets)
        EXPECT_EQ(f->Knobs[0]->Value(), 0);
    // The same change sent to slot 1 does arrive, which shows that the one before was dropped for
    // want of a sheet and not for its parameters.
    ApplyParamChange(partial, 1, 2, 1, 0, 50);
    EXPECT_EQ(Sheets[1]->Knobs[0]->Value(), 50);
}

// Calls the setters directly, with values at and beyond the limits of what they accept.
TEST_F(PatchSheets, SettersFollowTheirRules) {
    TFramePatchSettings &f = *Sheets[0];
    const struct {
        std::uint8_t Given;
        // One given value goes to both setters. The pedal mode is swapped, 0 to item 1 and 1 to
        // item 0, and any other value here selects nothing. The octave shift is the item index
        // itself, held at the last item, so 5 and 7 both give 4.
        int PedalIndex, OctaveIndex;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, -1, 2}, {4, -1, 4}, {5, -1, 4}, {7, -1, 4}};
    for (const auto &c : cases) {
        f.SetPedalMode(c.Given);
        f.SetOctaveShift(c.Given);
        EXPECT_EQ(f.RadioGroupPedalMode->ItemIndex(), c.PedalIndex) << int(c.Given);
        EXPECT_EQ(f.RadioGroupOctaveShift->ItemIndex(), c.OctaveIndex) << int(c.Given);
    }
    // Auto is set first so that going back to Normal has something to undo: choosing one button
    // must release the other.
    f.SetPortamentoMode(1);
    EXPECT_TRUE(f.RadioButtonPortamentoAuto->isChecked());
    f.SetPortamentoMode(0);
    EXPECT_TRUE(f.RadioButtonPortamentoNormal->isChecked());
    EXPECT_FALSE(f.RadioButtonPortamentoAuto->isChecked());
    // The box shows one more than the value given, so 31 reads as 32.
    f.SetVoicesRequested(31);
    EXPECT_EQ(f.EditVoicesRequested->text(), "32");
    f.SetVoiceRetrigCommon(2); // ticked only for exactly 1
    EXPECT_FALSE(f.CheckBoxVoiceRetrigCommon->isChecked());
    // The button is pressed first, because a fresh one is already up and the next call would then
    // change nothing.
    f.SetCablePurple(1);
    f.SetCablePurple(2); // down only for exactly 1
    EXPECT_FALSE(f.SpeedButtonPurple->isChecked());
    // The largest 16-bit position. The label shows the position as received, even where the
    // divider itself cannot go that far.
    f.SetDividerBarPosition(65535);
    EXPECT_EQ(f.LabelDividerBarPosition->text(), "65535");
}

// ClearEdits empties the six edit boxes and must leave labels, ticks, radio buttons, colour
// buttons and knobs as they are.
TEST_F(PatchSheets, ClearEmptiesTheBoxesAndKeepsTheRest) {
    Interpret(Bytes(kSlotC));
    // Gives the second knob a value other than 0, so that a knob reset by ClearEdits would show in
    // the marks.
    Interpret(ParamChange(2, 2, 1, 1, 33));
    TFramePatchSettings &c = *Sheets[2];
    const std::string marks = Marks(c);
    c.ClearEdits();
    // Six empty texts joined by five bars.
    EXPECT_EQ(Edits(c).join("|"), "|||||");
    EXPECT_EQ(Marks(c), marks);
}

// Follows one sheet through the life of a divider position: request, clamping, tick, several
// requests in a row, "Divider auto" switched off, and dragging by hand. The steps build on each
// other, and the divider stands at 40 from the middle of the test on.
TEST_F(PatchSheets, DividerIsClampedToThePanelAndAppliedByTheTimer) {
    TFramePatchSettings &f = *Sheets[0];
    // All the heights below are worked out from these 111 pixels, so the test stops here if the
    // layout differs.
    ASSERT_EQ(f.PanelWireBoxes->height(), 111);
    ASSERT_EQ(f.WireBoxPoly->parentWidget()->height(), 111);
    f.SetDividerBarPosition(5000);
    EXPECT_EQ(f.PendingDividerHeight, 0) << "the request is posted, not handled at once";
    // Handling the request clamps the position and stores it. Of the 111 pixels the splitter takes
    // 4 and the lower box keeps at least 1, so 5000 becomes 106.
    QCoreApplication::sendPostedEvents(&f);
    EXPECT_EQ(f.PendingDividerHeight, 106);
    // The tick moves the boxes to the stored height: 106 + 4 + 1 = 111.
    f.TimerDividerTimer();
    EXPECT_EQ(f.WireBoxPoly->height(), 106);
    EXPECT_EQ(f.WireBoxCommon->height(), 1);

    // A position inside the limits is taken as it is.
    f.SetDividerBarPosition(40);
    Settle(f);
    EXPECT_EQ(f.WireBoxPoly->height(), 40);

    // Positions that come faster than the requests are handled make one request, with the last
    // position; the label is fitted to each new text.
    struct TCounter : QObject {
        // Counts the divider requests that are delivered to the sheet, not the calls that ask for
        // one.
        int Requests = 0;
        bool eventFilter(QObject *, QEvent *e) override {
            // The comparison adds 1 for a divider request and 0 for any other event. Returning
            // false lets the event go on to the sheet, which must still handle it.
            Requests += e->type() == TDividerMessage::EventType();
            return false;
        }
    } counter;
    f.installEventFilter(&counter);
    // The width while the label reads "40", as a measure for the texts that follow.
    const int narrow = f.LabelDividerBarPosition->width();
    // No events are handled between these calls, so the first request is still waiting when the
    // later positions come in.
    for (int position : {70, 12345, 55})
        f.SetDividerBarPosition(static_cast<std::uint16_t>(position));
    EXPECT_EQ(f.LabelDividerBarPosition->width(), narrow) << "55 is as wide as 40";
    // Five digits need more room than two, so the label must have grown at once, before any event
    // is handled.
    f.SetDividerBarPosition(20000);
    EXPECT_GT(f.LabelDividerBarPosition->width(), narrow);
    // The fifth position since the filter was installed. The one waiting request must pick up this
    // value and not the 70 that was current when it was posted.
    f.SetDividerBarPosition(40);
    Settle(f);
    // Taken off before the later steps, whose requests are not to be counted.
    f.removeEventFilter(&counter);
    EXPECT_EQ(counter.Requests, 1);
    EXPECT_EQ(f.PendingDividerHeight, 40);
    EXPECT_EQ(f.WireBoxPoly->height(), 40);
    EXPECT_EQ(f.LabelDividerBarPosition->text(), "40");

    // Without "Divider auto" the label follows and the divider stays.
    f.CheckBoxDividerAuto->setChecked(false);
    // With the box unticked, 5000 reaches the label, but PendingDividerHeight keeps the 40 from
    // before, so the tick has nothing new to apply.
    f.SetDividerBarPosition(5000);
    Settle(f);
    EXPECT_EQ(f.LabelDividerBarPosition->text(), "5000");
    EXPECT_EQ(f.PendingDividerHeight, 40);
    EXPECT_EQ(f.WireBoxPoly->height(), 40);

    // A drag is undone at the next tick, with or without "Divider auto".
    QTest::mousePress(f.SplitterCommonPoly, Qt::LeftButton, {}, QPoint(100, 1));
    // Positions are relative to the splitter. From y 1 to y 31 is 30 pixels down, which takes the
    // upper box from 40 to 70.
    QTest::mouseMove(f.SplitterCommonPoly, QPoint(100, 31));
    QTest::mouseRelease(f.SplitterCommonPoly, Qt::LeftButton, {}, QPoint(100, 31));
    // Makes sure the drag really moved the divider; otherwise the return to 40 below would prove
    // nothing.
    ASSERT_EQ(f.WireBoxPoly->height(), 70);
    // The tick applies the stored height again whatever moved the divider, and a drag does not
    // change the stored height.
    f.TimerDividerTimer();
    EXPECT_EQ(f.WireBoxPoly->height(), 40);

    // A drag keeps one pixel on either side and does not snap shut.
    const struct { int ToY, Height; } drags[] = {{500, 106}, {-500, 1}, {-39, 1}, {10, 50}};
    // Each drag starts from height 40 and moves by ToY: 40 + 500 stops at 106, 40 - 500 stops at
    // 1, 40 - 39 is just 1, and 40 + 10 is 50.
    for (const auto &d : drags) {
        // Takes back the previous drag first, so that each row starts from 40 again.
        f.TimerDividerTimer();
        QTest::mousePress(f.SplitterCommonPoly, Qt::LeftButton, {}, QPoint(100, 0));
        QTest::mouseMove(f.SplitterCommonPoly, QPoint(100, d.ToY));
        // Measured while the button is still held, so the limits must apply during the move and
        // not just on release.
        EXPECT_EQ(f.WireBoxPoly->height(), d.Height) << d.ToY;
        QTest::mouseRelease(f.SplitterCommonPoly, Qt::LeftButton, {}, QPoint(100, d.ToY));
    }
}

// When the panel has no room for a box, the clamped height must end at 0 and not go negative.
TEST_F(PatchSheets, DividerInATinyPanelGivesHeightZero) {
    TFramePatchSettings &f = *Sheets[0];
    // Leaves 4 pixels for the lower panel, just the height of the splitter. The upper limit would
    // be 4 - 4 - 1 = -1.
    f.resize(600, 188 + 4);
    // Lets the layout pass the new size on to the panels before they are measured.
    QCoreApplication::processEvents();
    ASSERT_EQ(f.WireBoxPoly->parentWidget()->height(), 4);
    // One position far beyond the panel and one smaller than it: both have to come out as 0.
    f.SetDividerBarPosition(60);
    Settle(f);
    f.SetDividerBarPosition(3);
    Settle(f);
    EXPECT_EQ(f.PendingDividerHeight, 0);
    EXPECT_EQ(f.WireBoxPoly->height(), 0);
}

// The other divider tests call the tick by hand; this one lets the real timer do the work.
TEST_F(PatchSheets, TimerRunsFromCreationAndClosesThePolyBox) {
    TFramePatchSettings &f = *Sheets[0];
    EXPECT_TRUE(f.TimerDivider->isActive());
    EXPECT_EQ(f.TimerDivider->interval(), 100);
    // No position has been requested yet, so the stored height is 0 and the first ticks close the
    // upper box. The wait runs the event loop and ends as soon as the height is right; 5000 ms is
    // just the limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.WireBoxPoly->height() == 0; }, 5000));
    // The real timer also carries a posted request through.
    f.SetDividerBarPosition(30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.WireBoxPoly->height() == 30; }, 5000));
}

// A sheet may be deleted while its request is still in the event queue. Qt removes the events
// posted to an object when that object is destroyed.
TEST_F(PatchSheets, DividerRequestOfADeletedSheetIsDroppedAndTheOthersArrive) {
    // The request of the sheet to be deleted is posted first, so it stands in the queue ahead of
    // the one that must arrive.
    Owned[3]->SetDividerBarPosition(30);
    Owned[0]->SetDividerBarPosition(40);
    // The plain pointer is cleared before the sheet is deleted, so the array never holds the
    // address of a destroyed sheet.
    Sheets[3] = nullptr;
    Owned[3].reset();
    // Without a receiver this delivers the waiting events of all objects, unlike the calls
    // elsewhere that name one sheet.
    QCoreApplication::sendPostedEvents(); // must not reach the deleted sheet
    EXPECT_EQ(Sheets[0]->PendingDividerHeight, 40);
}

// The seven buttons work as separate switches, not as a group in which one press releases another,
// and no two show the same colour.
TEST_F(PatchSheets, ColourButtonsToggleOnTheirOwnAndShowTheirColour) {
    TFramePatchSettings &f = *Sheets[0];
    QList<QToolButton *> buttons = {f.SpeedButtonRed,  f.SpeedButtonBlue,  f.SpeedButtonYellow,
                                    f.SpeedButtonGray, f.SpeedButtonGreen, f.SpeedButtonPurple,
                                    f.SpeedButtonWhite};
    // A set drops repeated colours, so seven entries at the end mean seven different ones.
    QSet<QRgb> colours;
    for (QToolButton *b : buttons) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_TRUE(b->text().isEmpty());
        // The icon is drawn at the size the button uses, and its centre pixel is taken as the
        // button's colour.
        const QImage picture = b->icon().pixmap(b->iconSize()).toImage();
        ASSERT_FALSE(picture.isNull());
        colours.insert(picture.pixel(picture.width() / 2, picture.height() / 2));
    }
    EXPECT_EQ(colours.size(), 7);
    // Red and gray are first and fourth in the marks, so both must show as down at the same time.
    QTest::mouseClick(f.SpeedButtonRed, Qt::LeftButton);
    QTest::mouseClick(f.SpeedButtonGray, Qt::LeftButton);
    EXPECT_EQ(Marks(f), "0 0 0 .. -1 -1 .. v^^v^^^ 0 0 0 0");
    // A second click raises red again and must leave gray down.
    QTest::mouseClick(f.SpeedButtonRed, Qt::LeftButton);
    EXPECT_FALSE(f.SpeedButtonRed->isChecked());
    EXPECT_TRUE(f.SpeedButtonGray->isChecked());
}

// Down and up must differ at a glance, not by a shade: many pixels change strongly, and each
// button still shows its own colour, down as its face, up as its swatch.
TEST_F(PatchSheets, ColourButtonsShowDownPlainlyInTheirOwnColour) {
    TFramePatchSettings &f = *Sheets[2];
    Interpret(Bytes(kSlotC)); // red, yellow, green and white down
    SaveShot(f, "slot-c-cables");
    const struct {
        QToolButton *Button;
        QColor Colour;
        bool Down;
    } cases[] = {
        {f.SpeedButtonRed, QColor(255, 0, 0), true},       {f.SpeedButtonBlue, QColor(0, 0, 255), false},
        {f.SpeedButtonYellow, QColor(255, 255, 0), true},  {f.SpeedButtonGray, QColor(128, 128, 128), false},
        {f.SpeedButtonGreen, QColor(0, 192, 0), true},     {f.SpeedButtonPurple, QColor(128, 0, 128), false},
        {f.SpeedButtonWhite, QColor(255, 255, 255), true},
    };
    // The centre must show the button's colour in both states: when down it is part of the face,
    // when up part of the swatch.
    const auto centre = [](const QImage &image) {
        return QColor(image.pixel(image.width() / 2, image.height() / 2));
    };
    for (const auto &c : cases) {
        const std::string name = c.Button->objectName().toStdString();
        // Checks the starting state, because the choice of the "down" and "up" pictures below
        // depends on it.
        ASSERT_EQ(c.Button->isChecked(), c.Down) << name;
        // The same button is pictured before and after one click, so the two images differ by its
        // state alone.
        const QImage before = c.Button->grab().toImage();
        QTest::mouseClick(c.Button, Qt::LeftButton);
        ASSERT_NE(c.Button->isChecked(), c.Down) << name;
        const QImage after = c.Button->grab().toImage();
        // Sorts the two pictures by state: a button that began down has its "down" picture from
        // before the click.
        const QImage &down = c.Down ? before : after, &up = c.Down ? after : before;
        // The loops below use the size of one image to read both.
        ASSERT_EQ(down.size(), up.size());
        int changed = 0;
        for (int y = 0; y < up.height(); ++y)
            for (int x = 0; x < up.width(); ++x) {
                const QRgb a = down.pixel(x, y), b = up.pixel(x, y);
                // The difference of two pixels is that of the colour channel that changed most.
                // Pure red against a grey of 192 differs by 63, 192 and 192, so it counts as 192.
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                changed += d > 60;
            }
        // At least 30 percent of the pixels must change strongly, written without a division to
        // avoid rounding. For a button of 15 by 13 pixels that is 59 of 195.
        EXPECT_GE(changed * 100, 30 * up.width() * up.height())
            << name << ": " << changed << " pixels differ";
        EXPECT_EQ(centre(down), c.Colour) << name << " down";
        EXPECT_EQ(centre(up), c.Colour) << name << " up";
    }
}

// The sheet mostly shows values, so its controls start disabled. The exceptions are the colour
// buttons, "Divider auto" and the labels that sit directly on the panel.
TEST_F(PatchSheets, StartsWithDisabledControlsAndIdleKnobs) {
    TFramePatchSettings &f = *Sheets[0];
    EXPECT_TRUE(f.CheckBoxDividerAuto->isChecked());
    EXPECT_TRUE(f.CheckBoxDividerAuto->isEnabled());
    for (QWidget *w : f.PanelMain->findChildren<QWidget *>()) {
        // A label inside a group box is disabled along with the group, so a label counts as meant
        // to be enabled just when its parent is the panel itself.
        const bool meantEnabled = qobject_cast<QToolButton *>(w) || w == f.CheckBoxDividerAuto ||
                                  (qobject_cast<QLabel *>(w) && w->parentWidget() == f.PanelMain);
        if (!meantEnabled) {
            EXPECT_FALSE(w->isEnabled())
                << w->objectName().toStdString() << " " << w->metaObject()->className();
        }
    }
    for (int i = 0; i < 4; ++i) {
        TKnob *k = f.Knobs[i];
        // The object names count from 1 while the array counts from 0, so Knobs[0] is "Knob1".
        EXPECT_EQ(k->objectName(), QString("Knob%1").arg(i + 1));
        EXPECT_EQ(k->Value(), 0);
        EXPECT_EQ(k->Hint(), "0");
        EXPECT_EQ(k->MinValue(), 0);
        EXPECT_EQ(k->MaxValue(), 127);
        EXPECT_FALSE(k->Transparent());
        EXPECT_EQ(k->Color(), QColor(192, 192, 192));
        // The knobs stand 39 pixels apart, at x 16, 55, 94 and 133.
        EXPECT_EQ(k->pos(), QPoint(16 + 39 * i, 14));
        TDisplay *d = f.Displays[i];
        EXPECT_EQ(d->Caption(), "--");
        // The displays have the same spacing and are 39 pixels wide, so they join without a gap.
        EXPECT_EQ(d->geometry().topLeft(), QPoint(12 + 39 * i, 48));
        EXPECT_EQ(d->width(), 39);
        EXPECT_FALSE(d->Clickable());
        EXPECT_EQ(d->LinkedKnob(), nullptr);
    }
}

// Labels inside a group are disabled with it, and Qt would normally draw them pale. Here they must
// stay about as dark as a label on the enabled panel.
TEST_F(PatchSheets, LabelsInDisabledGroupsKeepTheNormalTextColour) {
    TFramePatchSettings &f = *Sheets[0];
    Interpret(Bytes(kSynthStatus)); // "Granted" 4
    f.SetBendRange(2);
    const int normal = DarkestGrey(f.LabelDividerBarPosition); // on the enabled panel
    // If the reference label were pale itself, the comparison below would accept pale labels.
    ASSERT_LT(normal, 100);
    for (QLabel *label : f.findChildren<QLabel *>()) {
        // The morph displays are controls, disabled with their group as the knobs are.
        if (!label->text().isEmpty() && !qobject_cast<TDisplay *>(label)) {
            // Lower means darker; a label may be up to 30 levels lighter than the reference.
            EXPECT_LE(DarkestGrey(label), normal + 30) << label->text().toStdString();
        }
    }
    EXPECT_FALSE(f.LabelVoicesGranted->isEnabled()) << "it sits in a disabled group";
}

TEST_F(PatchSheets, DisabledValuesDrawAtNormalContrast) {
    Interpret(Bytes(kSlotC));
    // 6 edits; "Divider auto", 2 retrig boxes and 9 radio buttons with their captions; the marks of
    // "Divider auto", "Poly", "Auto", "Sustain" and octave "0".
    EXPECT_EQ(ExpectValuesReadable(*Sheets[2]), 6 + 3 + 9 + 5);
}

// Positions are relative to the parent of each control, so the edit boxes are measured from the
// corner of their group box and the groups from that of the panel.
TEST_F(PatchSheets, ControlsSitWhereTheSheetPlacesThem) {
    TFramePatchSettings &f = *Sheets[0];
    const struct {
        QWidget *Control;
        QRect Geometry;
    } cases[] = {
        {f.PanelMain, {0, 0, 600, 188}},
        {f.PanelWireBoxes, {0, 188, 600, 111}},
        {f.GroupBoxVoices, {8, 2, 137, 81}},
        {f.EditVoicesRequested, {72, 21, 33, 21}},
        {f.GroupBoxVelocityRange, {160, 2, 105, 81}},
        {f.EditVelocityRangeMin, {48, 48, 33, 21}},
        {f.GroupBoxKeyboardRange, {280, 2, 113, 81}},
        {f.EditKeyboardRangeMax, {48, 21, 33, 21}},
        {f.GroupBoxMorphKnobs, {400, 2, 180, 67}},
        {f.RadioGroupPedalMode, {8, 84, 97, 57}},
        {f.GroupBoxBendRange, {120, 84, 105, 57}},
        {f.GroupBoxPortamento, {240, 84, 153, 57}},
        {f.EditPortamentoTime, {93, 30, 33, 21}},
        {f.RadioGroupOctaveShift, {8, 141, 217, 41}},
        {f.GroupBoxVoiceRetrig, {240, 141, 153, 41}},
        {f.SpeedButtonRed, {438, 97, 15, 13}},
        {f.SpeedButtonWhite, {534, 97, 15, 13}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Control->geometry(), c.Geometry) << c.Control->objectName().toStdString();
    // For these controls just the position is fixed here. The divider label, for one, changes its
    // width with its text.
    EXPECT_EQ(f.LabelVoicesGranted->pos(), QPoint(72, 48));
    EXPECT_EQ(f.LabelBendRangeSemitones->pos(), QPoint(16, 24));
    EXPECT_EQ(f.RadioButtonPortamentoAuto->pos(), QPoint(8, 35));
    EXPECT_EQ(f.CheckBoxVoiceRetrigCommon->pos(), QPoint(64, 16));
    EXPECT_EQ(f.LabelDividerBarPosition->pos(), QPoint(544, 128));
    EXPECT_EQ(f.CheckBoxDividerAuto->pos(), QPoint(440, 144));
    // Sets the height directly, without request or tick, and no event is handled before the
    // checks. The three parts must fill the panel without a gap: 67 + 4 + 40 = 111.
    f.PanelWireBoxes->SetTopHeight(67);
    EXPECT_EQ(f.WireBoxPoly->geometry(), QRect(0, 0, 600, 67));
    EXPECT_EQ(f.SplitterCommonPoly->geometry(), QRect(0, 67, 600, 4));
    EXPECT_EQ(f.WireBoxCommon->geometry(), QRect(0, 71, 600, 40));
    EXPECT_EQ(f.SplitterCommonPoly->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(f.WireBoxPoly->objectName(), "WireBoxPoly");
    EXPECT_EQ(f.WireBoxCommon->objectName(), "WireBoxCommon");
}

} // namespace

namespace {

// Placed as the main window places them: the synth frame at 8, 8 of its page, each slot frame
// filling its page and following the page's size.
TEST(SheetsOnPages, SlotFrameFillsItsPageAndTheDividerFollowsThePage) {
    QTabWidget pages;
    TFrameSynthSettings *synth = nullptr;
    // MakeSheetPage creates the sheet and hands its address back through the first argument; the
    // second is the margin around it.
    pages.addTab(views::MakeSheetPage(synth, 8), "Synth");
    TFramePatchSettings *slot = nullptr;
    QScrollArea *slotPage = views::MakeSheetPage(slot, 0);
    pages.addTab(slotPage, "Slot A");
    pages.resize(700, 500);
    // The slot page is brought to the front before the window is shown, so that it is laid out at
    // its real size.
    pages.setCurrentIndex(1);
    pages.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(slotPage->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(slotPage->verticalScrollBar()->isVisible());
    EXPECT_EQ(slot->geometry(), slotPage->viewport()->rect());
    // The upper panel keeps its 188 pixels, and the wiring panel gets all the height that is left.
    EXPECT_EQ(slot->PanelWireBoxes->height(), slotPage->viewport()->height() - 188);

    slot->SetDividerBarPosition(120);
    QCoreApplication::sendPostedEvents(slot);
    slot->TimerDividerTimer();
    EXPECT_EQ(slot->WireBoxPoly->height(), 120);
    // The page grows by 100 pixels. The upper box keeps its 120 and the lower one takes the gain.
    pages.resize(700, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(slot->WireBoxPoly->height(), 120);
    // QRect's bottom is the last row inside the rectangle, hence the 1.
    EXPECT_EQ(slot->WireBoxCommon->geometry().bottom(), slot->PanelWireBoxes->height() - 1);
    SaveShot(pages, "slot-page");
    pages.setCurrentIndex(0);
    QCoreApplication::processEvents();
    // Unlike the slot sheet, the synth sheet keeps its own size and does not stretch with its
    // page.
    EXPECT_EQ(synth->geometry(), QRect(8, 8, 475, 283));
    SaveShot(pages, "synth-page");
}

// A page smaller than its sheet scrolls, and scrolled to its end shows the sheet's far controls
// whole; the sheets keep the size they need.
TEST(SheetsOnPages, SmallPagesScrollToEveryControl) {
    QTabWidget pages;
    TFrameSynthSettings *synth = nullptr;
    QScrollArea *synthPage = views::MakeSheetPage(synth, 8);
    pages.addTab(synthPage, "Synth");
    TFramePatchSettings *slot = nullptr;
    QScrollArea *slotPage = views::MakeSheetPage(slot, 0);
    pages.addTab(slotPage, "Slot A");
    // Too small for either sheet in both directions, so both pages need both scroll bars.
    pages.resize(400, 150);
    pages.show();
    const struct {
        QScrollArea *Page;
        QWidget *Far;
        bool Right, Bottom; // which ends of the page it sits at
    } cases[] = {{synthPage, synth->GroupBoxMidiVelScale, true, true},
                 {synthPage, synth->CheckBoxLedsActive, false, true},
                 {synthPage, synth->RadioGroupKnobMode, true, false},
                 {slotPage, slot->GroupBoxMorphKnobs, true, false},
                 {slotPage, slot->CheckBoxDividerAuto, true, true},
                 {slotPage, slot->RadioGroupOctaveShift, false, true}};
    for (const auto &c : cases) {
        // Each row brings its page to the front, and the events are handled so that its layout and
        // scroll bars are up to date.
        pages.setCurrentWidget(c.Page);
        QCoreApplication::processEvents();
        const std::string name = c.Far->objectName().toStdString();
        ASSERT_TRUE(c.Page->horizontalScrollBar()->isVisible()) << name;
        ASSERT_TRUE(c.Page->verticalScrollBar()->isVisible()) << name;
        // Pairs each bar with the end it should go to: right or bottom for true, left or top for
        // false.
        for (auto [bar, toEnd] : {std::pair{c.Page->horizontalScrollBar(), c.Right},
                                  std::pair{c.Page->verticalScrollBar(), c.Bottom}}) {
            // Uses the keys a user would press; Home also takes back the scrolling left by an
            // earlier row on the same page.
            QTest::keyClick(bar, toEnd ? Qt::Key_End : Qt::Key_Home);
            ASSERT_EQ(bar->value(), toEnd ? bar->maximum() : 0) << name;
        }
        // The control's rectangle as seen in the visible part of the page. It must lie inside
        // completely, not just touch it.
        const QRect shown(c.Far->mapTo(c.Page->viewport(), QPoint(0, 0)), c.Far->size());
        EXPECT_TRUE(c.Page->viewport()->rect().contains(shown)) << name;
    }
    // Made on their pages, the sheets keep their own font: every caption fits the room it was given.
    for (QWidget *sheet : {static_cast<QWidget *>(synth), static_cast<QWidget *>(slot)})
        for (QLabel *label : sheet->findChildren<QLabel *>()) {
            // A sheet that took on a larger font from its page would have captions wider than
            // their labels.
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString();
        }
    EXPECT_EQ(synth->size(), QSize(475, 283));
    // right() is the last column inside the group, so 1 is added to get the width needed: 400 +
    // 180 = 580.
    EXPECT_GE(slot->width(), slot->GroupBoxMorphKnobs->geometry().right() + 1);
    // At the least the upper panel and the splitter must fit, 188 + 4 = 192 pixels.
    EXPECT_GE(slot->height(), slot->PanelMain->height() + slot->SplitterCommonPoly->height());
    SaveShot(pages, "slot-page-small");
}

} // namespace
