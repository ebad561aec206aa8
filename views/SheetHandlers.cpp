// SPDX-License-Identifier: GPL-3.0-or-later
#include "SheetHandlers.h"

#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"

#include <QString>

void ApplySynthSettings(TFrameSynthSettings &frame, u8 /*firstByte*/, u8 midiClockSource, u8 velocityScaleMin,
                        u8 velocityScaleMax, u8 ledsActive, u8 midiClockRate, u8 localControl,
                        u8 keyboardMode, u8 pedalPolarity, u8 globalSyncMinusOne, std::int16_t masterTune,
                        u8 programChangeReceive, u8 programChangeSend, u8 knobMode,
                        const std::string &synthName, u8 slotAState, u8 slotAChannel, u8 slotBState,
                        u8 slotBChannel, u8 slotCState, u8 slotCChannel, u8 slotDState, u8 slotDChannel) {
    frame.SetMidiClockSource(midiClockSource);
    frame.SetVeloMin(velocityScaleMin);
    frame.SetVeloMax(velocityScaleMax);
    frame.SetLedsActive(ledsActive);
    frame.SetMidiClockRate(midiClockRate);
    frame.SetLocalOff(localControl);
    frame.SetKeyboardMode(keyboardMode);
    frame.SetPedalPolarity(pedalPolarity);
    frame.SetMidiClockSync(globalSyncMinusOne);
    frame.SetMasterTune(masterTune);
    frame.SetProgramChangeRx(programChangeReceive);
    frame.SetProgramChangeTx(programChangeSend);
    frame.SetKnobMode(knobMode);
    // The name's bytes are character codes, one per character.
    frame.SetSynthName(QString::fromLatin1(synthName.data(), static_cast<qsizetype>(synthName.size())));
    frame.SetSlotAActive(slotAState);
    frame.SetSlotACh(slotAChannel);
    frame.SetSlotBActive(slotBState);
    frame.SetSlotBCh(slotBChannel);
    frame.SetSlotCActive(slotCState);
    frame.SetSlotCCh(slotCChannel);
    frame.SetSlotDActive(slotDState);
    frame.SetSlotDCh(slotDChannel);
}

void ApplyPatchSettings(const std::array<TFramePatchSettings *, 4> &sheets, u8 slot, u8 keyboardRangeMin,
                        u8 keyboardRangeMax, u8 velocityRangeMin, u8 velocityRangeMax, u8 bendRange,
                        u8 portamentoTime, u8 portamentoMode, u8 voicesRequestedMinusOne, u8 pedalMode,
                        u8 octaveShift, u8 voiceRetrigPoly, u8 voiceRetrigCommon,
                        std::uint16_t dividerBarPosition, u8 red, u8 blue, u8 yellow, u8 gray, u8 green,
                        u8 purple, u8 white) {
    if (slot > 3 || !sheets[slot])
        return;
    TFramePatchSettings &frame = *sheets[slot];
    frame.SetKeyboardRangeMin(keyboardRangeMin);
    frame.SetKeyboardRangeMax(keyboardRangeMax);
    frame.SetVelocityRangeMin(velocityRangeMin);
    frame.SetVelocityRangeMax(velocityRangeMax);
    frame.SetBendRange(bendRange);
    frame.SetPortamentoTime(portamentoTime);
    frame.SetPortamentoMode(portamentoMode);
    frame.SetVoicesRequested(voicesRequestedMinusOne);
    frame.SetPedalMode(pedalMode);
    frame.SetOctaveShift(octaveShift);
    frame.SetVoiceRetrigPoly(voiceRetrigPoly);
    frame.SetVoiceRetrigCommon(voiceRetrigCommon);
    frame.SetDividerBarPosition(dividerBarPosition);
    frame.SetCableRed(red);
    frame.SetCableBlue(blue);
    frame.SetCableYellow(yellow);
    frame.SetCableGray(gray);
    frame.SetCableGreen(green);
    frame.SetCablePurple(purple);
    frame.SetCableWhite(white);
}

void ApplyVoiceCounts(const std::array<TFramePatchSettings *, 4> &sheets, u8 a, u8 b, u8 c, u8 d) {
    const u8 counts[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        if (sheets[i])
            sheets[i]->SetVoicesGranted(counts[i]);
}

void ApplyParamChange(const std::array<TFramePatchSettings *, 4> &sheets, u8 slot, u8 section, u8 module,
                      u8 parameter, u8 value) {
    if (slot > 3 || !sheets[slot])
        return;
    sheets[slot]->SetMorphKnob(section, module, parameter, value);
}
