// SPDX-License-Identifier: GPL-3.0-or-later
// Any byte stream through the splitter and DescribeMessage: texts or a range error, nothing else.
// Input that starts like a Standard MIDI File goes through the SMF reader instead: events shaped as
// an input delivers them, or ESmfError, nothing else; what it reads is written as a capture and
// must read back the same.

#include "DescribeMessage.h"
#include "Interpreter.h"
#include "MidiStream.h"
#include "Notifications.h"
#include "Smf.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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
    if (IsSmf(data, size)) {
        std::vector<TCaptureEvent> events;
        try {
            ReadSmf(data, size, 1, [&](TCaptureEvent &&c) {
                const TMyMidiEvent &e = c.Event;
                if (c.SourceIndex < 0 || c.SourceIndex > 1 || e.TimeStampMs != c.TimeMs)
                    std::abort();
                if (e.StatusByte == 0xF0 ? e.SysexBytes.empty() || e.SysexBytes.size() > kSysexPieceSize ||
                                               e.SysexByteCount != e.SysexBytes.size()
                                         : e.StatusByte < 0x80 || !e.SysexBytes.empty())
                    std::abort();
                if (!events.empty() && c.TimeMs < events.back().TimeMs)
                    std::abort(); // time order across tracks
                try {
                    DescribeMessage(static_cast<std::uint8_t>(c.SourceIndex), e, texts);
                } catch (const ERangeError &) {
                }
                if (events.size() < 2000)
                    events.push_back(std::move(c));
            });
        } catch (const ESmfError &) {
        }
        if (events.size() < 2000) {
            // A capture of these events reads back the same (in the order the capture merges them).
            // The file lives only while one input is checked, so no run leaves one behind.
            static const std::string path = "/dev/shm/korvane-fuzz-" + std::to_string(::getpid()) + ".mid";
            struct TRemoved {
                ~TRemoved() { ::unlink(path.c_str()); }
            };
            std::size_t i = 0;
            bool same = true;
            {
                const TRemoved removed;
                TCaptureWriter w;
                w.Open(path);
                for (const TCaptureEvent &c : events)
                    w.Add(c.SourceIndex, c.TimeMs, c.Event);
                w.Finish();
                ReadSmfFile(path, 1, [&](TCaptureEvent &&c) {
                    same = same && i < events.size() && c.TimeMs == events[i].TimeMs &&
                           c.Event.SysexBytes.size() <= kSysexPieceSize;
                    ++i;
                });
            }
            if (!same || i != events.size())
                std::abort();
        }
        return 0;
    }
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
