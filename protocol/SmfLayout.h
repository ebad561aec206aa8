// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the reading and the writing of captures share about their bytes: the time base, the
// recording mark and where it sits, big-endian numbers, and the text of a failed system call.
// Internal to protocol/.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace smf {

constexpr std::uint16_t kDivision = 1000;              // ticks per quarter note
constexpr std::uint8_t kTempo[3] = {0x00, 0x03, 0xE8}; // 1,000 us per quarter note: a tick is 1 us
constexpr std::uint32_t kRecordingMark = 0xFFFFFFFF;   // length of a track still being written
constexpr std::uint64_t kTrackLengthAt = 18;           // MThd chunk (14 bytes), then "MTrk"
// The recording form's track name, and the start of the data of each block's header (a
// sequencer-specific meta event: the non-commercial maker's 7D, then "Kb"); the input and the
// block's length follow.
constexpr char kBlockFormName[] = "nm+pc recording in blocks";
constexpr std::uint8_t kBlockTag[3] = {0x7D, 'K', 'b'};
constexpr std::size_t kBlockHeaderData = 8; // tag, input, length

inline std::uint32_t Get32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void Put32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// "what path: the system's reason" for errno.
inline std::string SystemError(const char *what, const std::string &path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace smf
