// SPDX-License-Identifier: GPL-3.0-or-later
#include "DescribeMessage.h"

#include "Formatters.h"
#include "Interpreter.h"
#include "Text.h"

#include <algorithm>
#include <array>

// Fills the source, size, meaning and hex of one event's row. Gaps take their words from GapText,
// system-exclusive events go through InterpretSysex, and channel messages are named by the high
// four bits of their status. When the interpreter throws, the same texts can be passed on to
// DescribeUnreadable, which leaves the source and size already set.
const char *ChannelMessageName(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0x80: return "note off";
    case 0x90: return "note on";
    case 0xA0: return "poly key pressure";
    case 0xB0: return "control change";
    case 0xC0: return "program change";
    case 0xD0: return "channel pressure";
    case 0xE0: return "pitch bend";
    default: return nullptr;
    }
}

void DescribeMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event, TMessageTexts &texts) {
    texts.Source = SourceNames[sourceIndex & 1];
    texts.Meaning.clear();
    texts.Hex.clear();
    texts.Size.clear();
    if (event.IsGap()) {
        texts.Meaning = GapText(sourceIndex, event); // no size: it is not a message
        return;
    }
    unsigned size = 0;
    const std::uint8_t kind = event.StatusByte & 0xF0;
    if (kind == 0xF0) {
        // The stated count and the vector's length are separate fields: the smaller bounds the
        // read, while the row shows the stated count.
        const std::size_t count = std::min<std::size_t>(event.SysexByteCount, event.SysexBytes.size());
        size = event.SysexByteCount;
        if (count >= 3) {
            try {
                // With count 10 the body starts at index 2 and is 7 bytes long, which leaves out
                // the final byte.
                InterpretSysex(ByteView(event.SysexBytes.data() + 2, count - 3), texts.Meaning, texts.Hex);
            } catch (...) {
                // Written before rethrowing, since DescribeUnreadable does not set the size.
                text::AppendDec(texts.Size, size);
                throw;
            }
        }
    } else if (const char *name = ChannelMessageName(event.StatusByte)) {
        texts.Meaning = name;
        size = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    }
    text::AppendDec(texts.Size, size);
}

const std::string &SourceNameText(std::uint8_t sourceIndex) {
    static const std::string names[2] = {SourceNames[0], SourceNames[1]};
    return names[sourceIndex & 1];
}

const std::string &ChannelMessageText(std::uint8_t status) {
    static const auto names = [] {
        std::array<std::string, 7> n; // 0x80 to 0xE0
        for (unsigned kind = 0; kind < n.size(); ++kind)
            n[kind] = ChannelMessageName(static_cast<std::uint8_t>(0x80 + kind * 16));
        return n;
    }();
    // 0x95 >> 4 is 9, less 8 gives index 1, "note on". The names fit statuses 0x80 to 0xEF only.
    return names[((status >> 4) - 8) % names.size()];
}

void DescribeUnreadable(const TMyMidiEvent &event, TMessageTexts &texts) {
    const std::size_t count = std::min<std::size_t>(event.SysexByteCount, event.SysexBytes.size());
    texts.Meaning = "range error";
    texts.Hex.clear();
    if (count >= 3)
        AppendHexDump(texts.Hex, event.SysexBytes.data() + 2, count - 3);
}

TMessageTexts DescribeMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event) {
    TMessageTexts t;
    DescribeMessage(sourceIndex, event, t);
    return t;
}
