// SPDX-License-Identifier: GPL-3.0-or-later
#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "RadioGroup.h"
#include "SheetHandlers.h"
#include "ViewsTestUtil.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <gtest/gtest.h>

namespace {

// The 'Lab 1' settings: opcode 0x1F, plain form 0x41.
const char *const kLab1 =
    "7C 06 41 00 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 07";
// Its unpacked bytes, for building variants.
const ByteArray kLab1Unpacked = Bytes("00 8A F8 78 43 FE A0 4C 61 62 20 31 00 00 00 11 00 02 00 13 00");

// Turns unpacked settings into a complete message: the fixed start, the bytes packed into 7 bits
// each, then the checksum. Tests change single bytes in the unpacked form, where the fields are
// easy to reach.
ByteArray SynthMessage(const ByteArray &unpacked) {
    ByteArray p = {0x7C, 0x06, 0x41};
    const ByteArray packed = Pack7Bit(unpacked);
    p.insert(p.end(), packed.begin(), packed.end());
    return WithChecksum(p);
}

class SynthSheet : public ::testing::Test {
protected:
    // The hook is set anew for each test and writes straight into this fixture's Frame.
    void SetUp() override {
        Frame.show();
        OnSynthSettings = [this](auto... args) { ApplySynthSettings(Frame, args...); };
    }
    // The hook is global and its lambda holds this, so it must be emptied before the fixture and
    // its Frame are destroyed.
    void TearDown() override { OnSynthSettings = nullptr; }

    // Ten texts in a fixed order: name, channels A to D, clock rate, clock sync, master tune, then
    // velocity maximum and minimum. The name comes first, which a later test relies on.
    QStringList EditTexts() const {
        QStringList texts;
        for (QLineEdit *e : {Frame.EditSynthName, Frame.EditSlotACh, Frame.EditSlotBCh, Frame.EditSlotCCh,
                             Frame.EditSlotDCh, Frame.EditMidiClockRate, Frame.EditMidiClockSync,
                             Frame.EditMasterTune, Frame.EditVeloMax, Frame.EditVeloMin})
            texts << e->text();
        return texts;
    }
    // Every tick, radio button and radio group selection, in one string for comparison.
    std::string Marks() const {
        std::string s;
        // The first eight characters: channels A to D active, local off, LEDs, program change
        // receive and send. Two for the clock source follow, then the three group selections.
        for (QCheckBox *c : {Frame.CheckBoxChAActive, Frame.CheckBoxChBActive, Frame.CheckBoxChCActive,
                             Frame.CheckBoxChDActive, Frame.CheckBoxLocalOff, Frame.CheckBoxLedsActive,
                             Frame.CheckBoxProgramChangeRx, Frame.CheckBoxProgramChangeTx})
            s += c->isChecked() ? 'x' : '.';
        for (QRadioButton *r : {Frame.RadioButtonMidiClockInternal, Frame.RadioButtonMidiClockExternal})
            s += r->isChecked() ? 'o' : '.';
        for (TRadioGroup *g :
             {Frame.RadioGroupKeyboardMode, Frame.RadioGroupPedalPolarity, Frame.RadioGroupKnobMode})
            s += std::to_string(g->ItemIndex()) + ",";
        return s;
    }

    // A sheet without a parent, so the fixture owns it. It exists before SetUp and until after
    // TearDown.
    TFrameSynthSettings Frame{nullptr};
};

// Before any message the ten boxes are empty, and no box is ticked and no choice made.
TEST_F(SynthSheet, StartsEmptyDisabledAndUnselected) {
    EXPECT_EQ(EditTexts().join("|"), "|||||||||");
    EXPECT_EQ(Marks(), "..........-1,-1,-1,");
    for (QWidget *w : Frame.Panel4->findChildren<QWidget *>()) {
        // Labels are left out of this check, since one that sits directly on the panel is enabled.
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractButton *>(w) ||
            qobject_cast<QGroupBox *>(w)) {
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        }
    }
}

// Checks each control against a complete message. kLab1Unpacked holds the same settings as plain
// bytes, which the notes below refer to.
TEST_F(SynthSheet, Lab1SettingsFillTheSheet) {
    EXPECT_NE(Interpret(Bytes(kLab1)).find("synth settings"), std::string::npos);
    EXPECT_EQ(Frame.EditSynthName->text(), "Lab 1");
    EXPECT_EQ(QStringList({Frame.EditSlotACh->text(), Frame.EditSlotBCh->text(), Frame.EditSlotCCh->text(),
                           Frame.EditSlotDCh->text()}),
              QStringList({"1", "2", "3", "4"}));
    // In the slot bytes the upper half is the state, with 0 for active, and the lower half the
    // channel less one. A is 0x00: active, channel 1. B is 0x11: not active, channel 2.
    EXPECT_TRUE(Frame.CheckBoxChAActive->isChecked());
    EXPECT_FALSE(Frame.CheckBoxChBActive->isChecked());
    EXPECT_TRUE(Frame.CheckBoxChCActive->isChecked());
    EXPECT_FALSE(Frame.CheckBoxChDActive->isChecked());
    EXPECT_EQ(Frame.RadioGroupKeyboardMode->ItemIndex(), 1); // "Selected slots"
    EXPECT_TRUE(Frame.RadioGroupKeyboardMode->Button(1)->isChecked());
    // The top bit of byte 4 (0x43) is 0, meaning local control is off, so the box is ticked for a
    // cleared bit.
    EXPECT_TRUE(Frame.CheckBoxLocalOff->isChecked());
    EXPECT_TRUE(Frame.CheckBoxLedsActive->isChecked());
    EXPECT_TRUE(Frame.RadioButtonMidiClockInternal->isChecked());
    EXPECT_FALSE(Frame.RadioButtonMidiClockExternal->isChecked());
    EXPECT_EQ(Frame.EditMidiClockRate->text(), "120");
    // The low five bits of 0x43 are 3, and the box shows one more.
    EXPECT_EQ(Frame.EditMidiClockSync->text(), "4");
    // Byte 5 is 0xFE, which is -2 as a signed byte.
    EXPECT_EQ(Frame.EditMasterTune->text(), "-2");
    EXPECT_EQ(Frame.RadioGroupKnobMode->ItemIndex(), 1);      // "Hook"
    EXPECT_EQ(Frame.RadioGroupPedalPolarity->ItemIndex(), 0); // "Normal"
    EXPECT_TRUE(Frame.CheckBoxProgramChangeRx->isChecked());
    EXPECT_FALSE(Frame.CheckBoxProgramChangeTx->isChecked());
    // The velocity limits share their bytes with a flag in the top bit: 0xF8 is the LEDs flag and
    // 120, 0x8A the internal clock flag and 10.
    EXPECT_EQ(Frame.EditVeloMax->text(), "120");
    EXPECT_EQ(Frame.EditVeloMin->text(), "10");
    SaveShot(Frame, "synth-lab1");
}

// The tune byte is read as two's complement, so the cases stand at both ends of its range and on
// both sides of 0.
TEST_F(SynthSheet, MasterTuneIsSigned) {
    const struct {
        std::uint8_t Byte;
        const char *Shown;
    } cases[] = {{0x80, "-128"}, {0x7F, "127"}, {0x00, "0"}, {0xFF, "-1"}};
    for (const auto &c : cases) {
        ByteArray u = kLab1Unpacked;
        // Byte 5 holds nothing but the master tune, so it can be replaced whole.
        u[5] = c.Byte;
        Interpret(SynthMessage(u));
        EXPECT_EQ(Frame.EditMasterTune->text(), c.Shown) << int(c.Byte);
    }
}

// Applies two messages that differ in most marks, to show that a setting is taken back as well as
// made.
TEST_F(SynthSheet, SecondMessageOverwritesTicksAndSelectionsBothWays) {
    Interpret(Bytes(kLab1));
    ByteArray u = kLab1Unpacked;
    // Clears the top bit of 0x8A and keeps the velocity minimum of 10 below it.
    u[1] = 0x0A;  // clock external
    u[2] = 0x78;  // LEDs off
    // The low five bits stay 3, so the clock sync does not change.
    u[4] = 0x83;  // local control on, "Active slot", polarity normal
    u[6] = 0x40;  // send only, "Immediate"
    u[13] = 0x11; // slot A state 1: not active, channel 2
    u[15] = 0x01; // slot B state 0: active
    Interpret(SynthMessage(u));
    // Slot A goes off and B comes on, C stays active and D inactive; the ticks for local off, LEDs
    // and receive are gone, and send is new.
    EXPECT_EQ(Marks(), ".xx....x"
                       ".o"
                       "0,0,0,")
        << "ticks A..D, local, leds, rx, tx | int, ext | groups";
    EXPECT_EQ(Frame.EditSlotACh->text(), "2");
}

// ClearEdits empties the ten text boxes; ticks and selections must stay. The message comes first
// so that there is something to lose.
TEST_F(SynthSheet, ClearEmptiesTheBoxesAndKeepsEveryMark) {
    Interpret(Bytes(kLab1));
    const std::string marks = Marks();
    Frame.ClearEdits();
    EXPECT_EQ(EditTexts().join("|"), "|||||||||");
    EXPECT_EQ(Marks(), marks);
}

// Setters called directly with values outside their normal range; they do not all treat such
// values alike.
TEST_F(SynthSheet, SettersFollowTheirRules) {
    // 3 has bit 0 set and gives the internal clock, while 2 has it clear and gives the external
    // one.
    Frame.SetMidiClockSource(3); // only bit 0 counts
    EXPECT_TRUE(Frame.RadioButtonMidiClockInternal->isChecked());
    Frame.SetMidiClockSource(2);
    EXPECT_TRUE(Frame.RadioButtonMidiClockExternal->isChecked());
    EXPECT_FALSE(Frame.RadioButtonMidiClockInternal->isChecked());
    Frame.SetLedsActive(2); // ticked only for exactly 1
    EXPECT_FALSE(Frame.CheckBoxLedsActive->isChecked());
    Frame.SetLocalOff(2); // ticked for anything but 1
    EXPECT_TRUE(Frame.CheckBoxLocalOff->isChecked());
    // For the slots 0 means active, the reverse of the LEDs flag.
    Frame.SetSlotDActive(0);
    EXPECT_TRUE(Frame.CheckBoxChDActive->isChecked());
    // Sync and channels are shown as one more than the value given: 31 reads as 32, 15 as 16.
    Frame.SetMidiClockSync(31);
    EXPECT_EQ(Frame.EditMidiClockSync->text(), "32");
    Frame.SetSlotBCh(15);
    EXPECT_EQ(Frame.EditSlotBCh->text(), "16");
    Frame.SetKnobMode(200); // beyond the last item: the last
    EXPECT_EQ(Frame.RadioGroupKnobMode->ItemIndex(), 1);
    // A name may hold Latin-1 characters above 0x7F. The escape ends after E9 because 'n' is not a
    // hexadecimal digit.
    Frame.SetSynthName(QString::fromLatin1("S\xE9nth"));
    EXPECT_EQ(Frame.EditSynthName->text(), QString::fromLatin1("S\xE9nth"));
}

// Positions are relative to the parent, so controls in different groups can have similar
// coordinates.
TEST_F(SynthSheet, ControlsSitWhereTheSheetPlacesThem) {
    const struct {
        QWidget *Control;
        QRect Geometry;
    } cases[] = {
        {Frame.Panel4, {0, 0, 475, 283}},
        {Frame.EditSynthName, {48, 21, 121, 21}},
        {Frame.GroupBoxMidiChannel, {16, 48, 177, 137}},
        {Frame.EditSlotDCh, {48, 105, 41, 21}},
        {Frame.CheckBoxChCActive, {104, 83, 57, 17}},
        {Frame.RadioGroupKeyboardMode, {16, 192, 177, 49}},
        {Frame.GroupBoxMidiClock, {208, 16, 137, 105}},
        {Frame.EditMidiClockSync, {76, 77, 41, 21}},
        {Frame.GroupBoxMasterTune, {208, 128, 137, 57}},
        {Frame.EditMasterTune, {8, 29, 41, 21}},
        {Frame.RadioGroupKnobMode, {360, 16, 105, 49}},
        {Frame.RadioGroupPedalPolarity, {360, 72, 105, 49}},
        {Frame.GroupBoxProgramChange, {360, 128, 105, 57}},
        {Frame.GroupBoxMidiVelScale, {208, 192, 137, 79}},
        {Frame.EditVeloMin, {56, 49, 41, 21}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Control->geometry(), c.Geometry) << c.Control->objectName().toStdString();
    EXPECT_EQ(Frame.CheckBoxLocalOff->pos(), QPoint(16, 256));
    EXPECT_EQ(Frame.CheckBoxLedsActive->pos(), QPoint(104, 256));
    EXPECT_EQ(Frame.RadioButtonMidiClockExternal->pos(), QPoint(8, 32));
    EXPECT_EQ(Frame.CheckBoxProgramChangeTx->pos(), QPoint(8, 36));
}

TEST_F(SynthSheet, LabelsInDisabledGroupsKeepTheNormalTextColour) {
    Interpret(Bytes(kLab1));
    // The label is found by its text and serves as the reference: it is enabled, so it has the
    // normal text colour.
    QLabel *name = nullptr; // "Name" sits on the panel, in no group
    for (QLabel *label : Frame.findChildren<QLabel *>())
        if (label->text() == "Name")
            name = label;
    // Stops the test if the label was not found, before the pointer is used.
    ASSERT_TRUE(name && name->isEnabled());
    const int normal = DarkestGrey(name);
    ASSERT_LT(normal, 100);
    for (QLabel *label : Frame.findChildren<QLabel *>())
        EXPECT_LE(DarkestGrey(label), normal + 30) << label->text().toStdString();
}

TEST_F(SynthSheet, DisabledValuesDrawAtNormalContrast) {
    Interpret(Bytes(kLab1));
    // 10 edits; 8 check boxes and 8 radio buttons with their captions; the marks of the 5 ticked
    // boxes and the 4 checked radio buttons.
    EXPECT_EQ(ExpectValuesReadable(Frame), 10 + 8 + 8 + 5 + 4);
}

// The group boxes stay disabled with all they hold, but their titles name values: they are drawn
// in the values' text colour, not the pale one of a disabled control.
TEST(SheetPalette, GroupTitlesDrawAtNormalContrast) {
    TFrameSynthSettings synth;
    TFramePatchSettings slot;
    for (QWidget *sheet : {static_cast<QWidget *>(&synth), static_cast<QWidget *>(&slot)}) {
        sheet->show();
        // The picture covers the whole sheet, so the titles are drawn with the palette they have
        // in place.
        const QImage image = sheet->grab().toImage();
        int measured = 0;
        for (QGroupBox *group : sheet->findChildren<QGroupBox *>()) {
            const std::string name = group->objectName().toStdString();
            EXPECT_FALSE(group->isEnabled()) << name;
            for (QWidget *inside : group->findChildren<QWidget *>())
                EXPECT_FALSE(inside->isEnabled()) << name << " holds " << inside->objectName().toStdString();
            // QGroupBox keeps its own method for filling this option protected, so the parts
            // needed to locate the title are set here by hand.
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            // An empty rectangle would leave nothing to measure.
            ASSERT_FALSE(title.isEmpty()) << name;
            // The title's rectangle is relative to its group and has to be moved to the sheet's
            // coordinates to match the picture.
            EXPECT_GE(Contrast(image, QRect(group->mapTo(sheet, title.topLeft()), title.size())), 4.5)
                << name << " '" << group->title().toStdString() << "'";
            ++measured;
        }
        // Guards against a loop that finds no group boxes and so passes without measuring
        // anything.
        EXPECT_GE(measured, sheet == &synth ? 8 : 6);
    }
    // Saving a picture does not create its directory, so that is done first.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    synth.grab().save(QStringLiteral(SCREENSHOT_DIR "/synth-sheet.png"));
}

// The sheets make their own controls readable; a disabled entry elsewhere still looks disabled.
TEST(SheetPalette, DisabledMenuEntriesAndEditsElsewhereStillLookDisabled) {
    // Both sheets exist and are shown before the menu is made, so a palette they had set for the
    // whole application would show up in it.
    TFrameSynthSettings synth;
    TFramePatchSettings slot;
    synth.show();
    slot.show();
    QMenu menu;
    QAction *enabled = menu.addAction("Start");
    QAction *disabled = menu.addAction("Stop");
    disabled->setEnabled(false);
    // popup returns at once, whereas exec would wait for a choice.
    menu.popup(QPoint(0, 0));
    const QImage image = menu.grab().toImage();
    // The enabled entry shows that the measurement works in this menu; the low contrast of the
    // other is then due to its state.
    EXPECT_GE(Contrast(image, menu.actionGeometry(enabled)), 4.5);
    EXPECT_LT(Contrast(image, menu.actionGeometry(disabled)), 3.0);
    menu.close();

    QLineEdit edit("120");
    edit.setEnabled(false);
    edit.resize(41, 21);
    // Leaves out 3 pixels on each side, so that the frame of the box does not count as contrast.
    EXPECT_LT(Contrast(edit.grab().toImage(), edit.rect().adjusted(3, 3, -3, -3)), 3.0);
}

// With no handler set, Interpret must still accept the message, and the sheet keeps what it showed
// before.
TEST_F(SynthSheet, NothingMovesWhileTheSlotIsEmpty) {
    Interpret(Bytes(kLab1));
    const QStringList texts = EditTexts();
    const std::string marks = Marks();
    // Makes sure the first message arrived; an empty sheet would stay unchanged in any case.
    ASSERT_EQ(texts.first(), "Lab 1");
    OnSynthSettings = nullptr;
    ByteArray other = kLab1Unpacked;
    // Byte 11 is the last character of the name, so a message that still got through would show as
    // "Lab 2".
    other[11] = '2'; // 'Lab 2'
    Interpret(SynthMessage(other));
    EXPECT_EQ(EditTexts(), texts);
    EXPECT_EQ(Marks(), marks);
}

} // namespace
