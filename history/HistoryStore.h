// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session store: every event taken from either input, in arrival order and before any filter,
// kept compactly (16 bytes of record per event beside its bytes; texts are made when shown) in
// chunks, so that dropping the oldest when the byte limit is reached drops whole chunks. The limit
// bounds what the store has allocated: every chunk's block counts whole from when it is mapped, and
// a dropped chunk's block is unmapped once no snapshot holds it (or taken over by the next chunk),
// so the process shrinks with the store.
//
// Threading: one thread (the window's) adds, clears and starts sessions; it may also read rows
// directly. Any thread may take a Snapshot() and read it while the writer goes on: records and
// bytes are written once, before the row count that makes them visible is published, chunks are
// never moved or reallocated, and a snapshot holds its chunks by shared_ptr, so a chunk the writer
// drops stays readable until the last snapshot holding it goes. Add takes no lock; starting a chunk,
// dropping chunks and taking a snapshot hold one mutex for a few pointer copies.

#include "HistoryChunk.h"
#include "HistoryRow.h"
#include "MidiEvent.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// The settings file's key for the store's limit, in MiB, in its [Settings] section.
inline constexpr const char *kHistoryLimitSection = "Settings";
inline constexpr const char *kHistoryLimitKey = "HistoryLimitMiB";
inline constexpr std::uint32_t kDefaultHistoryLimitMiB = 512;
// A lower limit is raised to this: the store wants room for a few chunks (1 MiB each).
inline constexpr std::uint32_t kMinHistoryLimitMiB = 4;

using THistoryChunkList = std::vector<std::shared_ptr<const THistoryChunk>>;

// An unchanging view of the store as it was: the rows from FirstNumber() to EndNumber() - 1.
class THistorySnapshot {
public:
    THistorySnapshot() = default;

    THistoryNumber FirstNumber() const { return First_; }
    THistoryNumber EndNumber() const { return End_; }
    std::uint64_t Count() const { return End_ - First_; }
    bool Contains(THistoryNumber n) const { return n >= First_ && n < End_; }

    // The row numbered n; n must be in [FirstNumber(), EndNumber()).
    THistoryRow Row(THistoryNumber n) const;
    // Calls f(const THistoryRow &) for the rows from `from` up to, not including, `to` (both
    // clamped to the snapshot), in order; stops early when f returns false (f may return void).
    template <class F> void ForEach(THistoryNumber from, THistoryNumber to, F &&f) const;

private:
    friend class THistoryStore;
    std::shared_ptr<const THistoryChunkList> Chunks_;
    std::uint32_t LastCount_ = 0; // rows of the last chunk visible in this snapshot
    THistoryNumber First_ = 1, End_ = 1;

    // The index of the chunk holding n.
    std::size_t ChunkOf(THistoryNumber n) const;
};

class THistoryStore {
public:
    explicit THistoryStore(std::uint64_t limitBytes = std::uint64_t{kDefaultHistoryLimitMiB} << 20);
    ~THistoryStore();
    THistoryStore(const THistoryStore &) = delete;
    THistoryStore &operator=(const THistoryStore &) = delete;

    // Takes one event (a gap too). sourceIndex 1 is "NM", 0 "pc"; timeUs on the session's time base.
    // A later piece of a long sysex is numbered on from the piece before it on the same side. late:
    // it came after rows later than it were stored, and stands after them at its own time.
    void Add(std::uint8_t sourceIndex, std::uint64_t timeUs, const TMyMidiEvent &event, bool live = false,
             bool late = false);

    // Empties the store and starts a new session: row numbers start at 1 again. wallClockStartUs is
    // the session's start in microseconds since 1970; 0: the system clock at the session's first
    // event.
    void NewSession(std::int64_t wallClockStartUs = 0);
    void Clear() { NewSession(0); }

    // What follows, up to Snapshot(), belongs to the writer's thread.
    std::int64_t WallClockStartUs() const { return WallClockStartUs_; }
    // The time of the session's first event (kept when it is dropped), for times since it.
    std::uint64_t FirstTimeUs() const { return FirstTimeUs_; }

    THistoryNumber FirstNumber() const { return First_; }
    THistoryNumber EndNumber() const { return End_; }
    std::uint64_t Count() const { return End_ - First_; }
    // Rows dropped as the oldest since the session began.
    std::uint64_t DroppedCount() const { return First_ - 1; }

    // Bytes allocated: the chunks' blocks whole (records, message bytes and room not yet used) and
    // their bookkeeping; never more than the limit (unless one event alone is larger). Chunks that
    // only snapshots still hold are not counted.
    std::uint64_t MemoryBytes() const { return Bytes_; }
    std::uint64_t LimitBytes() const { return Limit_; }
    // Takes effect at once: the oldest chunks go while the store holds more.
    void SetLimitBytes(std::uint64_t limit);

    // The row numbered n, which must be in [FirstNumber(), EndNumber()).
    THistoryRow Row(THistoryNumber n) const;
    // Any thread: the rows as they are now.
    THistorySnapshot Snapshot() const;

private:
    void StartChunk(std::size_t bytesNeeded);
    void DropOldest();
    void Publish(std::shared_ptr<const THistoryChunkList> list);

    std::uint64_t Limit_;
    std::uint64_t Bytes_ = 0;
    THistoryNumber First_ = 1, End_ = 1;
    std::int64_t WallClockStartUs_ = 0;
    bool WallClockGiven_ = false;
    std::uint64_t FirstTimeUs_ = 0;
    std::uint16_t NextPiece_[2] = {1, 1}; // the piece number a continued sysex of each side gets

    THistoryChunk *Open_ = nullptr; // the chunk being filled (the last of the list)
    std::shared_ptr<const THistoryChunkList> Chunks_;
    mutable std::mutex Mutex_; // guards Chunks_ and First_ against Snapshot()
    std::shared_ptr<THistoryBlockPool> Pool_;
};

template <class F> void THistorySnapshot::ForEach(THistoryNumber from, THistoryNumber to, F &&f) const {
    from = std::max(from, First_);
    to = std::min(to, End_);
    if (from >= to)
        return;
    std::size_t c = ChunkOf(from);
    const THistoryChunkList &chunks = *Chunks_;
    for (THistoryNumber n = from; n < to; ++c) {
        const THistoryChunk &chunk = *chunks[c];
        const std::uint32_t count =
            c + 1 == chunks.size() ? LastCount_ : chunk.Count.load(std::memory_order_relaxed);
        for (std::uint32_t i = static_cast<std::uint32_t>(n - chunk.FirstNumber); i < count && n < to;
             ++i, ++n) {
            const THistoryRow row = chunk.RowAt(i);
            if constexpr (std::is_same_v<decltype(f(row)), bool>) {
                if (!f(row))
                    return;
            } else {
                f(row);
            }
        }
    }
}
