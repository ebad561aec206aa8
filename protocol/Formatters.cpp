// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formatters.h"

#include "Text.h"

#include <cstring>

namespace {

// Three characters per byte ("0A "), so a dump is one copy per byte.
struct HexTriples {
    // The entries have no terminating zero, so they can only be copied as exactly 3 characters.
    char t[256][3];
    constexpr HexTriples() : t() {
        for (int b = 0; b < 256; ++b) {
            t[b][0] = text::kHexDigits[b >> 4];
            t[b][1] = text::kHexDigits[b & 15];
            t[b][2] = ' ';
        }
    }
};
// Built at compile time, so a dump made while other static objects are being initialised finds it
// ready.
constexpr HexTriples kTriples;

} // namespace

void AppendSlotName(text::TextBuf &out, unsigned slot) {
    if (slot < 4) {
        out += static_cast<char>('A' + slot);
        return;
    }
    out += "invalid slot id (";
    text::AppendDec(out, slot);
    out += ") ?";
}

void AppendSectionName(text::TextBuf &out, unsigned section) {
    switch (section) {
    case 0: out += "global"; return;
    case 1: out += "poly"; return;
    case 2: out += "morph"; return;
    }
    out += "section (#";
    text::AppendDec(out, section);
    out += ") ?";
}

// Bit 3 is A and bit 0 is D: mask 0x0A gives "A-C-". Higher bits are ignored and the text is
// always four characters wide.
void AppendSlotMaskText(text::TextBuf &out, std::uint8_t mask) {
    out += (mask & 8) ? 'A' : '-';
    out += (mask & 4) ? 'B' : '-';
    out += (mask & 2) ? 'C' : '-';
    out += (mask & 1) ? 'D' : '-';
}

void AppendKnobName(text::TextBuf &out, unsigned knob) {
    if (knob <= 17) {
        out += "kn ";
        // Knobs count from 0 but are shown from 1, so 17 gives "kn 18".
        text::AppendDec(out, knob + 1, 2);
        return;
    }
    switch (knob) {
    case 19: out += "pedal"; return;
    case 20: out += "after"; return;
    case 22: out += "on/of"; return;
    }
    // 18, 21 and everything above 22 end here: a bad number becomes text and does not throw.
    out += "invalid knob name (";
    text::AppendDec(out, knob);
    out += ") ?";
}

void AppendOnOffText(text::TextBuf &out, unsigned value) {
    switch (value) {
    case 0: out += "Off"; return;
    // The trailing blank makes "On " as wide as "Off".
    case 1: out += "On "; return;
    }
    out += "Undefined on/off (";
    text::AppendDec(out, value);
    out += ')';
}

void AppendHexDump(std::string &out, const std::uint8_t *bytes, std::size_t count) {
    const std::size_t at = out.size();
    // Grown once and then filled in place; the text before at is kept.
    out.resize(at + 3 * count);
    char *p = out.data() + at;
    for (std::size_t i = 0; i < count; ++i, p += 3)
        std::memcpy(p, kTriples.t[bytes[i]], 3);
}

void AppendHexDump(text::TextBuf &out, const std::uint8_t *bytes, std::size_t count) {
    // The loop writes through p without a check, so the room asked for here must match its 3 *
    // count characters.
    char *p = out.Extend(3 * count);
    for (std::size_t i = 0; i < count; ++i, p += 3)
        std::memcpy(p, kTriples.t[bytes[i]], 3);
}

// Runs an Append function on a fresh buffer, so the returning and the appending forms cannot
// differ in wording.
template <class F, class... A> static std::string Make(F f, A... a) {
    text::TextBuf s;
    f(s, a...);
    return s.str();
}

std::string SlotName(unsigned slot) { return Make(AppendSlotName, slot); }
std::string SectionName(unsigned section) { return Make(AppendSectionName, section); }
std::string SlotMaskText(std::uint8_t mask) { return Make(AppendSlotMaskText, mask); }
std::string KnobName(unsigned knob) { return Make(AppendKnobName, knob); }
std::string OnOffText(unsigned value) { return Make(AppendOnOffText, value); }

std::string HexDump(const ByteArray &bytes, long long first, long long last) {
    std::string s;
    // The size is made signed before 1 is taken off: an empty array gives last = -1 and so the
    // empty text, where unsigned arithmetic would wrap to a huge index.
    if (last > static_cast<long long>(bytes.size()) - 1)
        last = static_cast<long long>(bytes.size()) - 1;
    if (first < 0)
        first = 0;
    if (first > last)
        return s;
    AppendHexDump(s, bytes.data() + first, static_cast<std::size_t>(last - first + 1));
    return s;
}

void AppendByte(ByteArray &bytes, unsigned value) { bytes.push_back(static_cast<std::uint8_t>(value & 0xFF)); }

void AddToLastByte(ByteArray &bytes, unsigned value) {
    if (bytes.empty())
        throw ERangeError();
    const unsigned sum = bytes.back() + value;
    // 250 + 5 is stored as 255, while 250 + 6 throws and leaves the byte as it was.
    if (sum > 255)
        throw ERangeError();
    bytes.back() = static_cast<std::uint8_t>(sum);
}

// Eight input bytes give seven output bytes. At position k of a group, the top k of the 7 bits
// complete the previous output byte, and the rest, shifted left by k + 1, open the next one. For
// 0x40 0x60: 0x40 << 1 opens 0x80, 0x60 >> 6 adds 1 to make 0x81, and 0x60 << 2, cut to a byte,
// opens 0x80.
void Unpack7BitInto(ByteArray &out, ByteView data, std::size_t start) {
    out.clear();
    // The size is tested first because data.Size - 2 would wrap for 0 or 1.
    if (data.Size < 2 || start > data.Size - 2)
        return;
    const std::size_t end = data.Size - 1; // the checksum is not data
    // An upper bound, as an input byte opens at most one output byte; w therefore stays inside,
    // and the surplus is cut at the end. After a throw the array is left at this size, partly
    // filled.
    out.resize(end - start);
    std::uint8_t *w = out.data();
    std::uint8_t *last = nullptr;
    // Adds to the last byte as AddToLastByte does, refusing a sum above 255.
    auto add = [&](unsigned v) {
        // With 7-bit input the added bits fall on zero bits and the sum fits. An input byte with
        // its top bit set can exceed it: 0x7F then 0xFF gives 0xFE + 3 = 257.
        const unsigned sum = *last + v;
        if (sum > 255)
            throw ERangeError();
        *last = static_cast<std::uint8_t>(sum);
    };
    unsigned k = 0;
    for (std::size_t i = start; i < end; ++i) {
        const unsigned b = data.Data[i];
        if (k == 0) {
            last = w;
            *w++ = static_cast<std::uint8_t>(b << 1);
        } else if (k == 7) {
            add(b);
        } else {
            add(b >> (7 - k));
            last = w;
            *w++ = static_cast<std::uint8_t>(b << (k + 1));
        }
        k = (k + 1) % 8;
    }
    // An incomplete last group keeps its final, partly filled byte: 9 data bytes give 8.
    out.resize(static_cast<std::size_t>(w - out.data()));
}

ByteArray Unpack7Bit(ByteView data, std::size_t start) {
    ByteArray out;
    Unpack7BitInto(out, data, start);
    return out;
}
