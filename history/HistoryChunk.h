// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A chunk of the session store: a fixed array of records and a fixed arena for message bytes,
// filled once from the front by the writer and read by snapshots up to a published count.

#include "HistoryRow.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

// 16 bytes per event.
struct THistoryRecord {
    std::uint64_t TimeUs;
    std::uint32_t End; // where the event's bytes (sysex, gap) end in the arena; they start at the last
                       // record's End
    std::uint8_t Flags;
    std::uint8_t Inline[3]; // a short message's bytes; a sysex piece's number (two bytes)
};
static_assert(sizeof(THistoryRecord) == 16);

struct THistoryChunk {
    static constexpr std::uint32_t kRows = 16384;
    static constexpr std::uint32_t kBytes = 1u << 20;

    enum : std::uint8_t {
        kSource = 1,
        kLive = 2,
        kWhatShift = 2,
        kShort = 0 << kWhatShift,
        kSysex = 1 << kWhatShift,
        kGap = 2 << kWhatShift,
        kWhatMask = 3 << kWhatShift,
    };
    static constexpr std::uint32_t kGapBytes = 1 + 4 + 8; // kind, count, span

    THistoryChunk(THistoryNumber first, std::uint32_t bytes);

    THistoryNumber FirstNumber;
    std::uint32_t ByteCapacity;
    // Left uninitialised: the system gives pages as they are first written.
    std::unique_ptr<THistoryRecord[]> Records;
    std::unique_ptr<std::uint8_t[]> Arena;
    std::atomic<std::uint32_t> Count{0};

    // The writer's side.
    std::uint32_t Used = 0; // arena bytes
    bool HasRoom(std::uint32_t bytes) const {
        return Count.load(std::memory_order_relaxed) < kRows && ByteCapacity - Used >= bytes;
    }

    THistoryRow RowAt(std::uint32_t i) const;
};
