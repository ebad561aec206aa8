// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameSynthInfo.h"

#include "RadioGroup.h"
#include "ViewsCommon.h"

#include <QFrame>

using namespace views;

TFrameSynthSettings::TFrameSynthSettings(QWidget *parent) : QWidget(parent) {
    setObjectName("FrameSynthSettings");
    UseSheetFont(this);
    setFixedSize(475, 283);

    Panel4 = new QFrame(this);
    Panel4->setObjectName("Panel4");
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel4->setGeometry(0, 0, 475, 283);
    QWidget *p = Panel4;

    MakeLabel(p, "Name", 8, 24);
    EditSynthName = MakeEdit(p, "EditSynthName", 48, 21, 121);

    GroupBoxMidiChannel = MakeGroup(p, "GroupBoxMidiChannel", "MIDI channel", 16, 48, 177, 137);
    {
        QWidget *g = GroupBoxMidiChannel;
        MakeLabel(g, "Slot A", 8, 36);
        MakeLabel(g, "Slot B", 8, 60);
        MakeLabel(g, "Slot C", 8, 84);
        MakeLabel(g, "Slot D", 8, 108);
        EditSlotACh = MakeEdit(g, "EditSlotACh", 48, 33, 41);
        EditSlotBCh = MakeEdit(g, "EditSlotBCh", 48, 57, 41);
        EditSlotCCh = MakeEdit(g, "EditSlotCCh", 48, 81, 41);
        EditSlotDCh = MakeEdit(g, "EditSlotDCh", 48, 105, 41);
        CheckBoxChAActive = MakeCheck(g, "CheckBoxChAActive", "Active", 104, 35, 57);
        CheckBoxChBActive = MakeCheck(g, "CheckBoxChBActive", "Active", 104, 59, 57);
        CheckBoxChCActive = MakeCheck(g, "CheckBoxChCActive", "Active", 104, 83, 57);
        CheckBoxChDActive = MakeCheck(g, "CheckBoxChDActive", "Active", 104, 107, 57);
    }

    RadioGroupKeyboardMode = MakeRadioGroup(p, "RadioGroupKeyboardMode", "Keyboard mode",
                                            {"Active slot", "Selected slots"}, 16, 192, 177, 49);
    CheckBoxLocalOff = MakeCheck(p, "CheckBoxLocalOff", "Local off", 16, 256);
    CheckBoxLedsActive = MakeCheck(p, "CheckBoxLedsActive", "LEDs active", 104, 256);

    GroupBoxMidiClock = MakeGroup(p, "GroupBoxMidiClock", "MIDI clock", 208, 16, 137, 105);
    {
        QWidget *g = GroupBoxMidiClock;
        RadioButtonMidiClockInternal = MakeRadio(g, "RadioButtonMidiClockInternal", "Internal", 8, 16);
        RadioButtonMidiClockExternal = MakeRadio(g, "RadioButtonMidiClockExternal", "External", 8, 32);
        MakeLabel(g, "Rate (BPM)", 8, 52);
        MakeLabel(g, "Global sync", 8, 68);
        MakeLabel(g, "(beats)", 32, 84);
        EditMidiClockRate = MakeEdit(g, "EditMidiClockRate", 76, 49, 41);
        EditMidiClockSync = MakeEdit(g, "EditMidiClockSync", 76, 77, 41);
    }

    GroupBoxMasterTune = MakeGroup(p, "GroupBoxMasterTune", "Master tune", 208, 128, 137, 57);
    {
        QWidget *g = GroupBoxMasterTune;
        EditMasterTune = MakeEdit(g, "EditMasterTune", 8, 29, 41);
        MakeLabel(g, "Cent", 72, 16);
        MakeLabel(g, "440.00 Hz", 72, 32);
    }

    RadioGroupKnobMode =
        MakeRadioGroup(p, "RadioGroupKnobMode", "Knob mode", {"Immediate", "Hook"}, 360, 16, 105, 49);
    RadioGroupPedalPolarity = MakeRadioGroup(p, "RadioGroupPedalPolarity", "Pedal polarity",
                                             {"Normal", "Inverted"}, 360, 72, 105, 49);

    GroupBoxProgramChange = MakeGroup(p, "GroupBoxProgramChange", "Program change", 360, 128, 105, 57);
    CheckBoxProgramChangeRx = MakeCheck(GroupBoxProgramChange, "CheckBoxProgramChangeRx", "Receive", 8, 16);
    CheckBoxProgramChangeTx = MakeCheck(GroupBoxProgramChange, "CheckBoxProgramChangeTx", "Send", 8, 36);

    GroupBoxMidiVelScale = MakeGroup(p, "GroupBoxMidiVelScale", "MIDI velocity scale", 208, 192, 137, 79);
    {
        QWidget *g = GroupBoxMidiVelScale;
        MakeLabel(g, "Max", 8, 28);
        MakeLabel(g, "Min", 8, 52);
        EditVeloMax = MakeEdit(g, "EditVeloMax", 56, 25, 41);
        EditVeloMin = MakeEdit(g, "EditVeloMin", 56, 49, 41);
    }
    UseSheetLook(this);
}

void TFrameSynthSettings::SetMidiClockSource(std::uint8_t value) {
    // Checking one of the two unchecks the other: they are exclusive within their group box.
    if (value & 1)
        RadioButtonMidiClockInternal->setChecked(true);
    else
        RadioButtonMidiClockExternal->setChecked(true);
}

void TFrameSynthSettings::SetVeloMin(std::uint8_t value) {
    ShowText(EditVeloMin, QString::number(value));
}
void TFrameSynthSettings::SetVeloMax(std::uint8_t value) {
    ShowText(EditVeloMax, QString::number(value));
}
void TFrameSynthSettings::SetLedsActive(std::uint8_t value) {
    CheckBoxLedsActive->setChecked(value == 1);
}
void TFrameSynthSettings::SetMidiClockRate(std::uint8_t value) {
    ShowText(EditMidiClockRate, QString::number(value));
}
void TFrameSynthSettings::SetLocalOff(std::uint8_t value) {
    CheckBoxLocalOff->setChecked(value != 1);
}
void TFrameSynthSettings::SetKeyboardMode(std::uint8_t value) {
    RadioGroupKeyboardMode->SetItemIndex(value);
}
void TFrameSynthSettings::SetPedalPolarity(std::uint8_t value) {
    RadioGroupPedalPolarity->SetItemIndex(value);
}
void TFrameSynthSettings::SetMidiClockSync(std::uint8_t value) {
    ShowText(EditMidiClockSync, QString::number(value + 1));
}
void TFrameSynthSettings::SetMasterTune(std::int16_t value) {
    ShowText(EditMasterTune, QString::number(value));
}
void TFrameSynthSettings::SetProgramChangeRx(std::uint8_t value) {
    CheckBoxProgramChangeRx->setChecked(value == 1);
}
void TFrameSynthSettings::SetProgramChangeTx(std::uint8_t value) {
    CheckBoxProgramChangeTx->setChecked(value == 1);
}
void TFrameSynthSettings::SetKnobMode(std::uint8_t value) {
    RadioGroupKnobMode->SetItemIndex(value);
}
void TFrameSynthSettings::SetSynthName(const QString &value) {
    ShowText(EditSynthName, value);
}
void TFrameSynthSettings::SetSlotACh(std::uint8_t value) {
    ShowText(EditSlotACh, QString::number(value + 1));
}
void TFrameSynthSettings::SetSlotBCh(std::uint8_t value) {
    ShowText(EditSlotBCh, QString::number(value + 1));
}
void TFrameSynthSettings::SetSlotCCh(std::uint8_t value) {
    ShowText(EditSlotCCh, QString::number(value + 1));
}
void TFrameSynthSettings::SetSlotDCh(std::uint8_t value) {
    ShowText(EditSlotDCh, QString::number(value + 1));
}
void TFrameSynthSettings::SetSlotAActive(std::uint8_t value) {
    CheckBoxChAActive->setChecked(value != 1);
}
void TFrameSynthSettings::SetSlotBActive(std::uint8_t value) {
    CheckBoxChBActive->setChecked(value != 1);
}
void TFrameSynthSettings::SetSlotCActive(std::uint8_t value) {
    CheckBoxChCActive->setChecked(value != 1);
}
void TFrameSynthSettings::SetSlotDActive(std::uint8_t value) {
    CheckBoxChDActive->setChecked(value != 1);
}

void TFrameSynthSettings::ClearEdits() {
    for (QLineEdit *edit : {EditSynthName, EditSlotACh, EditSlotBCh, EditSlotCCh, EditSlotDCh,
                            EditMidiClockRate, EditMidiClockSync, EditMasterTune, EditVeloMax, EditVeloMin})
        edit->clear();
}
