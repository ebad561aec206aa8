// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiStream.h"

#include <algorithm>

// Cuts a MIDI byte stream into events one byte at a time, so a message may span several Feed
// calls. Feed hands each byte to Byte while Pos_ holds its offset; Byte collects a sysex piece or
// a short message and calls the sink synchronously once it is complete, with the time of the Feed
// call that completed it. Delivered_ is set before the sink runs, so LastStart is right inside it.
// Finish must follow the last Feed, or an open sysex stays behind. SplitSysexIntoPieces applies
// the same piece size to a complete message, without this state.
void TMidiStreamSplitter::Feed(const std::uint8_t *bytes, std::size_t count, std::uint32_t timeStampMs) {
    Time_ = timeStampMs;
    for (std::size_t i = 0; i < count; ++i, ++Pos_)
        Byte(bytes[i]);
}

void TMidiStreamSplitter::DeliverSysex() {
    Delivered_ = Start_;
    Sink_(TMyMidiEvent::Sysex(std::move(Sysex_), Time_));
    // The vector was moved from, so it is cleared to a known empty state before it collects again.
    Sysex_.clear();
}

void TMidiStreamSplitter::Byte(std::uint8_t b) {
    if (b >= 0xF8) {
        if (!IsDroppedRealtime(b)) {
            Delivered_ = Pos_;
            Sink_(TMyMidiEvent::Short(b, 0, 0, Time_));
        }
        return; // whatever it interrupted goes on
    }
    if (InSysex_) {
        if (b < 0x80 || b == 0xF7) {
            // Tested before the byte is added: 4096 bytes ending in 0xF7 stay one event, 4097
            // become pieces of 4096 and 1.
            if (Sysex_.size() == kSysexPieceSize) {
                DeliverSysex();
                Start_ = Pos_; // the next piece starts here
            }
            Sysex_.push_back(b);
            if (b == 0xF7) {
                InSysex_ = false;
                DeliverSysex();
            }
            return;
        }
        InSysex_ = false; // another status ends it early
        DeliverSysex();
    }
    if (b >= 0x80) {
        Start_ = Pos_;
        Status_ = 0;
        Have_ = 0;
        if (b == 0xF0) {
            Running_ = 0;
            InSysex_ = true;
            Sysex_.reserve(256);
            Sysex_.push_back(b);
            return;
        }
        if (b >= 0xF1)
            Running_ = 0; // system common cancels running status
        else
            Running_ = b;
        Need_ = DataBytesOf(b);
        if (Need_ == 0) {
            Delivered_ = Start_;
            Sink_(TMyMidiEvent::Short(b, 0, 0, Time_));
            return;
        }
        Status_ = b;
        return;
    }
    // A data byte.
    if (Status_ == 0) {
        if (Running_ == 0)
            return; // no status to attach it to
        Status_ = Running_;
        Start_ = Pos_; // running status: the message starts at its first data byte
        Need_ = DataBytesOf(Running_);
        Have_ = 0;
    }
    Data_[Have_++] = b;
    if (Have_ == Need_) {
        Delivered_ = Start_;
        Sink_(TMyMidiEvent::Short(Status_, Data_[0], Need_ > 1 ? Data_[1] : 0, Time_));
        // Running_ survives, so 90 3C 40 3E 40 gives two note-ons.
        Status_ = 0;
        Have_ = 0;
    }
}

void TMidiStreamSplitter::Finish() {
    if (InSysex_) {
        InSysex_ = false;
        DeliverSysex();
    }
    Status_ = 0;
    Have_ = 0;
}

void SplitSysexIntoPieces(const std::uint8_t *bytes, std::size_t count, std::uint32_t timeStampMs,
                          const TMidiStreamSplitter::Sink &sink) {
    std::size_t at = 0;
    // Runs once even for count 0, giving one empty event.
    do {
        const std::size_t n = std::min(kSysexPieceSize, count - at);
        sink(TMyMidiEvent::Sysex(std::vector<std::uint8_t>(bytes + at, bytes + at + n), timeStampMs));
        at += n;
    } while (at < count);
}
