// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A chunk of the session store: one block of memory mapped for it alone, holding the chunk itself,
// then its records from the front and the message bytes (sysex, gap) from the back, so that any mix
// of short and long messages fills the block before another is taken. Filled once by the writer and
// read by snapshots up to a published count. The block is unmapped when the last holder lets go, so
// its memory goes back to the system at once (the allocator would keep freed blocks resident), unless
// the store is starting a chunk just then and takes the block over.

#include "HistoryRow.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// 16 bytes per event.
struct THistoryRecord {
    std::uint64_t TimeUs;
    std::uint32_t Begin; // where the event's bytes (sysex, gap) start in the block; they end where the
                         // previous record's start (at the block's end for the first record)
    std::uint8_t Flags;
    std::uint8_t Inline[3]; // a short message's bytes; a sysex piece's number (two bytes)
};
static_assert(sizeof(THistoryRecord) == 16);

// Blocks given back while the store starts a chunk, for that chunk to take: a store at its limit
// drops its oldest chunk and starts the next in the same block, without the system clearing and
// mapping it again. Outside that moment a block given back is unmapped, so the pool holds nothing
// that the store does not count.
class THistoryBlockPool {
public:
    THistoryBlockPool() = default;
    THistoryBlockPool(const THistoryBlockPool &) = delete;
    THistoryBlockPool &operator=(const THistoryBlockPool &) = delete;
    ~THistoryBlockPool() { Close(); }

    // The writer's thread, around dropping chunks and starting one.
    void Open();
    void Close(); // unmaps a block given back and not taken
    void *Take();

    // Any thread: keeps one block of the usual size while open; false: the caller unmaps it.
    bool Give(void *block, std::size_t size);

private:
    std::mutex Mutex_;
    bool Open_ = false;
    void *Block_ = nullptr;
};

struct THistoryChunk {
    // A block's size unless one message needs more: about 65,000 short messages or 1,100 sysex of 900
    // bytes. At most one message's bytes are left unused at its end.
    static constexpr std::uint32_t kBlockBytes = 1u << 20;
    // Where the records start: after the chunk itself.
    static constexpr std::uint32_t kRecordsAt = 64;

    enum : std::uint8_t {
        kSource = 1,
        kLive = 2,
        kWhatShift = 2,
        kShort = 0 << kWhatShift,
        kSysex = 1 << kWhatShift,
        kGap = 2 << kWhatShift,
        kWhatMask = 3 << kWhatShift,
        kLate = 16,
    };
    static constexpr std::uint32_t kGapBytes = 1 + 4 + 8; // kind, count, span

    // The size of the block a chunk takes when its first message has `bytes` bytes.
    static std::size_t BlockSizeFor(std::size_t bytes);
    // A new chunk in a block of its own of BlockSizeFor(bytes) bytes, taken from the pool when it has
    // one (the pool may be null), which gets the block back when the chunk goes; throws
    // std::bad_alloc when the system has no memory.
    static std::shared_ptr<THistoryChunk> Make(THistoryNumber first, std::size_t bytes,
                                               const std::shared_ptr<THistoryBlockPool> &pool);
    // Bytes of every chunk's block mapped now, in all stores and snapshots (what the chunks really
    // hold, to check the stores' counts against).
    static std::uint64_t MappedBytes();

    THistoryChunk(const THistoryChunk &) = delete;
    THistoryChunk &operator=(const THistoryChunk &) = delete;

    const THistoryNumber FirstNumber;
    const std::uint32_t BlockBytes;
    std::atomic<std::uint32_t> Count{0};

    // The writer's side: where the lowest message bytes start.
    std::uint32_t Low;
    bool HasRoom(std::size_t bytes) const {
        const std::uint64_t recordsEnd =
            kRecordsAt + std::uint64_t{Count.load(std::memory_order_relaxed) + 1} * sizeof(THistoryRecord);
        return recordsEnd <= Low && Low - recordsEnd >= bytes;
    }

    THistoryRecord *Records() { return reinterpret_cast<THistoryRecord *>(Block() + kRecordsAt); }
    const THistoryRecord *Records() const {
        return reinterpret_cast<const THistoryRecord *>(Block() + kRecordsAt);
    }
    std::uint8_t *Block() { return reinterpret_cast<std::uint8_t *>(this); }
    const std::uint8_t *Block() const { return reinterpret_cast<const std::uint8_t *>(this); }

    THistoryRow RowAt(std::uint32_t i) const;

private:
    THistoryChunk(THistoryNumber first, std::uint32_t blockBytes)
        : FirstNumber(first), BlockBytes(blockBytes), Low(blockBytes) {}
};
