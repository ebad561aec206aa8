// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoded settings handed to a listener while a message is interpreted. Each slot holds at most
// one handler; firing is a plain synchronous call, skipped while the slot is empty.

#include "ByteArray.h"
#include "Text.h"

#include <cstdint>
#include <functional>
#include <string>

using u8 = std::uint8_t;

using TParamChangeEvent = std::function<void(u8 slot, u8 section, u8 module, u8 parameter, u8 value)>;

using TVoiceCountsEvent = std::function<void(u8 slotA, u8 slotB, u8 slotC, u8 slotD)>;

using TPatchSettingsEvent = std::function<void(
    u8 slot, u8 keyboardRangeMin, u8 keyboardRangeMax, u8 velocityRangeMin, u8 velocityRangeMax, u8 bendRange,
    u8 portamentoTime, u8 portamentoMode, u8 voicesRequestedMinusOne, u8 pedalMode, u8 octaveShift,
    u8 voiceRetrigPoly, u8 voiceRetrigCommon, std::uint16_t dividerBarPosition, u8 red, u8 blue, u8 yellow,
    u8 gray, u8 green, u8 purple, u8 white)>;

using TSynthSettingsEvent = std::function<void(
    u8 firstByte, u8 midiClockSource, u8 velocityScaleMin, u8 velocityScaleMax, u8 ledsActive, u8 midiClockRate,
    u8 localControl, u8 keyboardMode, u8 pedalPolarity, u8 globalSyncMinusOne, std::int16_t masterTune,
    u8 programChangeReceive, u8 programChangeSend, u8 knobMode, const std::string &synthName, u8 slotAState,
    u8 slotAChannel, u8 slotBState, u8 slotBChannel, u8 slotCState, u8 slotCChannel, u8 slotDState,
    u8 slotDChannel)>;

extern TSynthSettingsEvent OnSynthSettings;
extern TPatchSettingsEvent OnPatchSettings;
extern TVoiceCountsEvent OnVoiceCounts;
extern TParamChangeEvent OnParamChange;

// Both fire their notifications and return the text that follows the catalogue's words.
std::string DecodeSynthSettings(ByteView payload, bool withStatus);
std::string DecodePatchSettings(ByteView payload);

// notify false: the same text, no notification fired.
void AppendSynthSettings(text::TextBuf &out, ByteView payload, bool withStatus, bool notify = true);
void AppendPatchSettings(text::TextBuf &out, ByteView payload, bool notify = true);
