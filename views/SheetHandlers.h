// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window does with each decoded-settings notification, once it has checked that it
// is not being destroyed. The argument lists are those of the notifications.

#include "Notifications.h"

#include <array>
#include <cstdint>
#include <string>

class TFrameSynthSettings;
class TFramePatchSettings;

// Copies the synth settings into the "Synth" sheet (the first byte is not shown).
void ApplySynthSettings(TFrameSynthSettings &frame, u8 firstByte, u8 midiClockSource, u8 velocityScaleMin,
                        u8 velocityScaleMax, u8 ledsActive, u8 midiClockRate, u8 localControl,
                        u8 keyboardMode, u8 pedalPolarity, u8 globalSyncMinusOne, std::int16_t masterTune,
                        u8 programChangeReceive, u8 programChangeSend, u8 knobMode,
                        const std::string &synthName, u8 slotAState, u8 slotAChannel, u8 slotBState,
                        u8 slotBChannel, u8 slotCState, u8 slotCChannel, u8 slotDState, u8 slotDChannel);

// sheets[0..3] are the sheets of slots A..D; a slot number above 3 or a missing sheet does nothing.
void ApplyPatchSettings(const std::array<TFramePatchSettings *, 4> &sheets, u8 slot, u8 keyboardRangeMin,
                        u8 keyboardRangeMax, u8 velocityRangeMin, u8 velocityRangeMax, u8 bendRange,
                        u8 portamentoTime, u8 portamentoMode, u8 voicesRequestedMinusOne, u8 pedalMode,
                        u8 octaveShift, u8 voiceRetrigPoly, u8 voiceRetrigCommon,
                        std::uint16_t dividerBarPosition, u8 red, u8 blue, u8 yellow, u8 gray, u8 green,
                        u8 purple, u8 white);

void ApplyVoiceCounts(const std::array<TFramePatchSettings *, 4> &sheets, u8 a, u8 b, u8 c, u8 d);

void ApplyParamChange(const std::array<TFramePatchSettings *, 4> &sheets, u8 slot, u8 section, u8 module,
                      u8 parameter, u8 value);
