// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Splits a MIDI byte stream into the events the input service delivers, as a MIDI 1.0
// receiver would: running status, real-time bytes anywhere, sysex in pieces of at most
// kSysexPieceSize bytes, timing clock and active sensing dropped.

#include "MidiEvent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

inline constexpr std::size_t kSysexPieceSize = 4096;

// 0xF8 (timing clock) and 0xFE (active sensing) never reach the queue.
inline bool IsDroppedRealtime(std::uint8_t b) { return b == 0xF8 || b == 0xFE; }

// The data bytes a status byte takes: 0 for sysex, its end and the one-byte messages.
inline std::uint8_t DataBytesOf(std::uint8_t status) {
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 1 : 2; // program change and channel pressure take one
    switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

class TMidiStreamSplitter {
public:
    using Sink = std::function<void(TMyMidiEvent &&)>;

    explicit TMidiStreamSplitter(Sink sink) : Sink_(std::move(sink)) {}

    void Feed(const std::uint8_t *bytes, std::size_t count, std::uint32_t timeStampMs = 0);
    void Feed(const std::vector<std::uint8_t> &bytes, std::uint32_t timeStampMs = 0) {
        Feed(bytes.data(), bytes.size(), timeStampMs);
    }
    // End of input: an open sysex is delivered as it is; an unfinished short message is not.
    void Finish();
    // Inside the sink: how many bytes were fed before the first byte of the event delivered.
    std::uint64_t LastStart() const { return Delivered_; }

private:
    void Byte(std::uint8_t b);
    void DeliverSysex();

    Sink Sink_;
    std::uint32_t Time_ = 0;
    std::uint64_t Pos_ = 0;       // bytes fed before the current one
    std::uint64_t Start_ = 0;     // where the message being collected started
    std::uint64_t Delivered_ = 0; // where the event being delivered started
    bool InSysex_ = false;
    std::vector<std::uint8_t> Sysex_;
    std::uint8_t Status_ = 0;  // status of the short message being collected, 0 = none
    std::uint8_t Running_ = 0; // running status of channel messages, 0 = none
    std::uint8_t Need_ = 0;    // data bytes the message takes
    std::uint8_t Have_ = 0;
    std::uint8_t Data_[2] = {};
};

// The sysex pieces of one complete received message (0xF0 .. 0xF7), as the input service
// queues them; each piece becomes an event of its own.
void SplitSysexIntoPieces(const std::uint8_t *bytes, std::size_t count, std::uint32_t timeStampMs,
                          const TMidiStreamSplitter::Sink &sink);
