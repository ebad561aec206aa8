// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Synth" sheet: a read-only picture of the last synth settings the synthesizer reported.

#include <QString>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TRadioGroup;

class TFrameSynthSettings : public QWidget {
    Q_OBJECT
public:
    explicit TFrameSynthSettings(QWidget *parent = nullptr);

    // One setter per field; every control is disabled, so only these change what is shown.
    void SetMidiClockSource(std::uint8_t value); // bit 0 set: "Internal", clear: "External"
    void SetVeloMin(std::uint8_t value);
    void SetVeloMax(std::uint8_t value);
    void SetLedsActive(std::uint8_t value); // ticked when 1
    void SetMidiClockRate(std::uint8_t value);
    void SetLocalOff(std::uint8_t value); // ticked when not 1 (the value is "local control")
    void SetKeyboardMode(std::uint8_t value);
    void SetPedalPolarity(std::uint8_t value);
    void SetMidiClockSync(std::uint8_t value); // shown plus one
    void SetMasterTune(std::int16_t value);
    void SetProgramChangeRx(std::uint8_t value); // ticked when 1
    void SetProgramChangeTx(std::uint8_t value); // ticked when 1
    void SetKnobMode(std::uint8_t value);
    void SetSynthName(const QString &value);
    void SetSlotACh(std::uint8_t value); // channels are shown plus one
    void SetSlotBCh(std::uint8_t value);
    void SetSlotCCh(std::uint8_t value);
    void SetSlotDCh(std::uint8_t value);
    void SetSlotAActive(std::uint8_t value); // ticked when not 1
    void SetSlotBActive(std::uint8_t value);
    void SetSlotCActive(std::uint8_t value);
    void SetSlotDActive(std::uint8_t value);

    // Empties every edit box; ticks and selections stay.
    void ClearEdits();

    QFrame *Panel4;
    QLineEdit *EditSynthName;
    QGroupBox *GroupBoxMidiChannel;
    QLineEdit *EditSlotACh, *EditSlotBCh, *EditSlotCCh, *EditSlotDCh;
    QCheckBox *CheckBoxChAActive, *CheckBoxChBActive, *CheckBoxChCActive, *CheckBoxChDActive;
    TRadioGroup *RadioGroupKeyboardMode;
    QCheckBox *CheckBoxLocalOff;
    QCheckBox *CheckBoxLedsActive;
    QGroupBox *GroupBoxMidiClock;
    QRadioButton *RadioButtonMidiClockInternal, *RadioButtonMidiClockExternal;
    QLineEdit *EditMidiClockRate, *EditMidiClockSync;
    QGroupBox *GroupBoxMasterTune;
    QLineEdit *EditMasterTune;
    TRadioGroup *RadioGroupKnobMode;
    TRadioGroup *RadioGroupPedalPolarity;
    QGroupBox *GroupBoxProgramChange;
    QCheckBox *CheckBoxProgramChangeRx, *CheckBoxProgramChangeTx;
    QGroupBox *GroupBoxMidiVelScale;
    QLineEdit *EditVeloMax, *EditVeloMin;
};
