// SPDX-License-Identifier: GPL-3.0-or-later
// Any byte stream through the splitter and DescribeMessage: texts or a range error, nothing else.

#include "DescribeMessage.h"
#include "Interpreter.h"
#include "MidiStream.h"
#include "Notifications.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static bool listening = [] {
        OnSynthSettings = [](auto...) {};
        OnPatchSettings = [](auto...) {};
        OnVoiceCounts = [](auto...) {};
        OnParamChange = [](auto...) {};
        return true;
    }();
    (void)listening;
    // The first byte picks a filter word, so filtered paths are covered too.
    MessageFilter = {};
    if (size > 0)
        MessageFilter[0] = data[0] & 0x80 ? (1u << (data[0] & 31)) : 0;
    TMessageTexts texts;
    TMidiStreamSplitter splitter([&](TMyMidiEvent &&e) {
        if (e.SysexByteCount > kSysexPieceSize || e.SysexByteCount != e.SysexBytes.size())
            std::abort();
        try {
            DescribeMessage(static_cast<std::uint8_t>(size & 1), e, texts);
        } catch (const ERangeError &) {
            return;
        }
        // A row's texts: a sysex meaning starts with the three columns, its hex has 3 characters a byte.
        if (e.StatusByte == 0xF0 && !texts.Meaning.empty()) {
            if (texts.Meaning.size() < 13 || texts.Hex.size() != 3 * (e.SysexByteCount - 3u))
                std::abort();
        }
    });
    splitter.Feed(data, size);
    splitter.Finish();
    return 0;
}
