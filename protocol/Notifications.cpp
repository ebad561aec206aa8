// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notifications.h"

#include "Formatters.h"
#include "Text.h"

// Decodes settings payloads into text and hands the decoded fields to global handlers on the way.
// The Append functions do the work: they read fields at fixed positions, call a handler if notify
// is true and one is set, and add their text to the caller's buffer. The Decode functions wrap
// them with a buffer of their own and leave notifications on. Handlers run on the calling thread,
// before the text is finished.
TSynthSettingsEvent OnSynthSettings;
TPatchSettingsEvent OnPatchSettings;
TVoiceCountsEvent OnVoiceCounts;
TParamChangeEvent OnParamChange;

namespace {
constexpr std::size_t kMaxSynthName = 16;
inline u8 Bit(u8 b, int n) { return (b >> n) & 1; }
} // namespace

// A handler must not call this again on the same thread: u views the shared per-thread buffer,
// which is still read after the handlers return.
void AppendSynthSettings(text::TextBuf &out, ByteView payload, bool withStatus, bool notify) {
    // Reused between messages: settings arrive often while a patch is edited.
    thread_local ByteArray unpacked;
    Unpack7BitInto(unpacked, payload, 3);
    const ByteView u(unpacked);

    const u8 u0 = u.At(0), u1 = u.At(1), u2 = u.At(2), u3 = u.At(3), u4 = u.At(4), u5 = u.At(5), u6 = u.At(6);

    std::size_t i = 7;
    std::string name;
    // The name has a zero after it only when shorter than 16 characters. "Lead" fills 7 to 10, its
    // zero is at 11 and k is 12; a full name ends at 22 and k is 23.
    while (u.At(i) != 0 && name.size() < kMaxSynthName) {
        name += static_cast<char>(u.At(i));
        ++i;
    }
    if (name.size() < kMaxSynthName)
        ++i; // the terminating zero
    const std::size_t k = i;
    const u8 a = u.At(k), b = u.At(k + 2), c = u.At(k + 4), d = u.At(k + 6);

    // All arguments were read above, so a failing read leaves the handler uncalled. u5 is taken as
    // signed: 0xFF arrives as -1.
    if (notify && OnSynthSettings)
        OnSynthSettings(u0, Bit(u1, 7), u1 & 0x7F, u2 & 0x7F, Bit(u2, 7), u3, Bit(u4, 7), Bit(u4, 6), Bit(u4, 5),
                        u4 & 0x1F, static_cast<std::int16_t>(static_cast<std::int8_t>(u5)), Bit(u6, 7),
                        Bit(u6, 6), Bit(u6, 5), name, Bit(a, 4), a & 0x0F, Bit(b, 4), b & 0x0F, Bit(c, 4),
                        c & 0x0F, Bit(d, 4), d & 0x0F);

    if (withStatus) {
        // The lambda lets a wrong marker byte end the status part early while the hex dump below
        // is still written.
        [&] {
            if (u.At(k + 8) != 7) {
                out += "[07 expected] ";
                return;
            }
            out += "slots_active(";
            AppendSlotMaskText(out, u.At(k + 9));
            out += ") ";
            if (u.At(k + 10) != 9) {
                out += "[09 expected] ";
                return;
            }
            out += "active_slot(";
            AppendSlotName(out, u.At(k + 11));
            out += ") ";
            if (u.At(k + 12) != 5) {
                out += "[05 expected] ";
                return;
            }
            const u8 va = u.At(k + 13), vb = u.At(k + 14), vc = u.At(k + 15), vd = u.At(k + 16);
            out += "voice_counts(#";
            text::AppendDec(out, va);
            out += ",#";
            text::AppendDec(out, vb);
            out += ",#";
            text::AppendDec(out, vc);
            out += ",#";
            text::AppendDec(out, vd);
            out += ") ";
            if (notify && OnVoiceCounts)
                OnVoiceCounts(va, vb, vc, vd);
        }();
    }
    AppendHexDump(out, unpacked.data(), unpacked.size());
}

void AppendPatchSettings(text::TextBuf &out, ByteView p, bool notify) {
    const u8 slot = p.At(0) & 3;
    const u8 b4 = p.At(4), b5 = p.At(5), b6 = p.At(6), b7 = p.At(7), b8 = p.At(8), b9 = p.At(9), b10 = p.At(10),
             b11 = p.At(11), b12 = p.At(12), b13 = p.At(13), b14 = p.At(14);

    // Seven-bit values straddle two bytes: six low bits of one, then bit 6 of the next. b4 = 0x1E
    // and b5 = 0x40 give 30 * 2 + 1 = 61.
    const u8 keyMin = (b4 & 0x3F) * 2 + ((b5 >> 6) & 1);
    const u8 keyMax = (b5 & 0x3F) * 2 + ((b6 >> 6) & 1);
    const u8 veloMin = (b6 & 0x3F) * 2 + ((b7 >> 6) & 1);
    const u8 veloMax = (b7 & 0x3F) * 2 + ((b8 >> 6) & 1);
    const u8 bend = (b8 >> 1) & 0x1F;
    const u8 portaTime = (b8 & 1) * 64 + ((b9 >> 1) & 0x3F);
    const u8 portaMode = b9 & 1;
    const u8 voices = (b10 >> 1) & 0x1F;
    const u8 pedal = (b10 >> 6) & 1;
    // 0x4F on purpose: bit 6 of b11 becomes bit 12 of the position.
    const std::uint16_t divider = static_cast<std::uint16_t>((b11 & 0x4F) * 64 + ((b12 >> 1) & 0x3F));
    // Bit 0 of b12, which the divider shifts out, is the top bit here; the result is 0 to 7.
    const u8 octave = (b12 & 1) * 4 + ((b13 >> 5) & 3);

    if (notify && OnPatchSettings)
        OnPatchSettings(slot, keyMin, keyMax, veloMin, veloMax, bend, portaTime, portaMode, voices, pedal, octave,
                        Bit(b14, 3), Bit(b14, 4), divider, Bit(b13, 4), Bit(b13, 3), Bit(b13, 2), Bit(b13, 1),
                        Bit(b13, 0), Bit(b14, 6), Bit(b14, 5));

    out += "See tabsheet 'Slot ";
    AppendSlotName(out, slot);
    out += '\'';
}

std::string DecodeSynthSettings(ByteView payload, bool withStatus) {
    text::TextBuf s;
    AppendSynthSettings(s, payload, withStatus);
    return s.str();
}

std::string DecodePatchSettings(ByteView payload) {
    text::TextBuf s;
    AppendPatchSettings(s, payload);
    return s.str();
}
