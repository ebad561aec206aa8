// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStore.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// What a chunk costs beside its block: the shared pointer's control block (with the allocator's
// header) and the chunk's place in the list.
constexpr std::uint64_t kChunkOverhead = 64;

// Counts the whole process's mapped blocks, among them those that only snapshots still hold.
// Relaxed order is enough since the figure guards no other data.
std::atomic<std::uint64_t> Mapped{0};

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Packs a gap as kind at byte 0, count at bytes 1 to 4 and span at bytes 5 to 12. RowAt reads the
// same offsets, so the two must change together; memcpy is needed because the fields are
// unaligned.
void PutGap(std::uint8_t *at, const TMyMidiEvent &e) {
    at[0] = static_cast<std::uint8_t>(e.GapKind);
    std::memcpy(at + 1, &e.GapCount, 4);
    std::memcpy(at + 5, &e.GapSpanUs, 8);
}

void *MapBlock(std::size_t size) {
    void *block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    Mapped.fetch_add(size, std::memory_order_relaxed);
    return block;
}

void UnmapBlock(void *block, std::size_t size) {
    ::munmap(block, size);
    Mapped.fetch_sub(size, std::memory_order_relaxed);
}

} // namespace

static_assert(sizeof(THistoryChunk) <= THistoryChunk::kRecordsAt);
static_assert(THistoryChunk::kRecordsAt % alignof(THistoryRecord) == 0);

// Rounds up to whole pages, with kBlockBytes as the least. With 4096-byte pages, a need of
// 2,000,000 bytes takes 489 pages, 2,002,944 bytes.
std::size_t THistoryChunk::BlockSizeFor(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Sizes and offsets in a block are 32-bit. The 64 KiB held back leave room for the rounding to
    // pages of up to that size.
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max() - (std::size_t{1} << 16);
    if (bytes > most - kRecordsAt - sizeof(THistoryRecord))
        throw std::length_error("a message too long for the History");
    const std::size_t need = kRecordsAt + sizeof(THistoryRecord) + bytes;
    return std::max<std::size_t>(kBlockBytes, (need + page - 1) / page * page);
}

void THistoryBlockPool::Open() {
    const std::lock_guard lock(Mutex_);
    Open_ = true;
}

void THistoryBlockPool::Close() {
    void *left = nullptr;
    {
        const std::lock_guard lock(Mutex_);
        Open_ = false;
        std::swap(left, Block_);
    }
    if (left)
        UnmapBlock(left, THistoryChunk::kBlockBytes);
}

void *THistoryBlockPool::Take() {
    const std::lock_guard lock(Mutex_);
    return std::exchange(Block_, nullptr);
}

// Keeps one spare block at most. On false the block still belongs to the caller, who must unmap
// it.
bool THistoryBlockPool::Give(void *block, std::size_t size) {
    const std::lock_guard lock(Mutex_);
    if (!Open_ || Block_ || size != THistoryChunk::kBlockBytes)
        return false;
    Block_ = block;
    return true;
}

// The chunk object sits at the head of its own block, so one address serves for both. The deleter
// holds the pool too, which therefore outlives the store when a snapshot lets go of the last chunk
// later.
std::shared_ptr<THistoryChunk> THistoryChunk::Make(THistoryNumber first, std::size_t bytes,
                                                   const std::shared_ptr<THistoryBlockPool> &pool) {
    const std::size_t size = BlockSizeFor(bytes);
    void *block = pool && size == kBlockBytes ? pool->Take() : nullptr;
    if (!block)
        block = MapBlock(size);
    auto *chunk = new (block) THistoryChunk(first, static_cast<std::uint32_t>(size));
    // Should the control block fail, the shared pointer calls the deleter before it throws.
    return std::shared_ptr<THistoryChunk>(chunk, [pool](THistoryChunk *c) {
        const std::size_t blockBytes = c->BlockBytes;
        c->~THistoryChunk();
        if (!pool || !pool->Give(c, blockBytes))
            UnmapBlock(c, blockBytes);
    });
}

std::uint64_t THistoryChunk::MappedBytes() {
    return Mapped.load(std::memory_order_relaxed);
}

// i must be below a published count. The row's view points into the chunk's block and copies no
// message bytes, so it is valid only while the chunk is held.
THistoryRow THistoryChunk::RowAt(std::uint32_t i) const {
    const THistoryRecord *records = Records();
    const THistoryRecord &r = records[i];
    // Message bytes fill the block from its end downwards, so a record's bytes stop where the
    // previous record's begin. In a block of 1,048,576 bytes, a first sysex of 10 begins at
    // 1,048,566 and a second of 20 runs from 1,048,546 up to there.
    const std::uint32_t end = i == 0 ? BlockBytes : records[i - 1].Begin;
    const std::uint8_t *bytes = Block() + r.Begin;
    THistoryRow row;
    row.Number = FirstNumber + i;
    row.TimeUs = r.TimeUs;
    row.Live = r.Flags & kLive;
    row.Late = r.Flags & kLate;
    TEventView &v = row.View;
    v.SourceIndex = r.Flags & kSource;
    switch (r.Flags & kWhatMask) {
    case kShort:
        v.Bytes = r.Inline;
        v.Size = ShortMessageSize(r.Inline[0]);
        break;
    case kSysex:
        v.Bytes = bytes;
        v.Size = end - r.Begin;
        v.Piece = static_cast<std::uint16_t>(r.Inline[0] | r.Inline[1] << 8);
        break;
    default:
        v.GapKind = static_cast<TGapKind>(bytes[0]);
        std::memcpy(&v.GapCount, bytes + 1, 4);
        std::memcpy(&v.GapSpanUs, bytes + 5, 8);
        break;
    }
    return row;
}

// Copies the bytes out, so the event stays valid after the chunk is gone; data bytes a short
// message lacks become 0.
TMyMidiEvent THistoryRow::Event() const {
    TMyMidiEvent e;
    if (View.IsGap()) {
        e = TMyMidiEvent::Gap(View.GapKind, View.GapCount, View.GapSpanUs);
    } else if (View.Size == 0 || View.IsSysex()) { // only a sysex can be empty
        e = TMyMidiEvent::Sysex(std::vector<std::uint8_t>(View.Bytes, View.Bytes + View.Size));
    } else {
        e = TMyMidiEvent::Short(View.Bytes[0], View.Size > 1 ? View.Bytes[1] : 0,
                                View.Size > 2 ? View.Bytes[2] : 0);
    }
    e.SetTimeUs(TimeUs);
    return e;
}

std::size_t THistorySnapshot::ChunkOf(THistoryNumber n) const {
    const THistoryChunkList &chunks = *Chunks_;
    // The last chunk whose first number is at most n.
    std::size_t lo = 0, hi = chunks.size();
    // With first numbers 1, 101 and 251 and n = 180, lo moves to 1, then hi to 2, and chunk 1 is
    // the answer.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (chunks[mid]->FirstNumber <= n)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

THistoryRow THistorySnapshot::Row(THistoryNumber n) const {
    const THistoryChunk &chunk = *(*Chunks_)[ChunkOf(n)];
    return chunk.RowAt(static_cast<std::uint32_t>(n - chunk.FirstNumber));
}

THistoryStore::THistoryStore(std::uint64_t limitBytes)
    : Limit_(std::max(limitBytes, std::uint64_t{kMinHistoryLimitMiB} << 20)),
      Chunks_(std::make_shared<THistoryChunkList>()), Pool_(std::make_shared<THistoryBlockPool>()) {}

THistoryStore::~THistoryStore() = default;

void THistoryStore::Publish(std::shared_ptr<const THistoryChunkList> list) {
    const std::lock_guard lock(Mutex_);
    Chunks_.swap(list); // the old list goes after the lock: it may unmap chunks
}

void THistoryStore::StartChunk(std::size_t bytesNeeded) {
    // The whole block counts from the start, used or not, so that the store never holds more than its
    // limit whatever fills it.
    const std::uint64_t cost = THistoryChunk::BlockSizeFor(bytesNeeded) + kChunkOverhead;
    // The oldest chunk's block, if nothing reads it any more, is taken over for the new one.
    struct TPoolOpen {
        THistoryBlockPool &Pool;
        // Open from before the drops until the new chunk has its block. The destructor also closes
        // the pool when an exception leaves the function, and unmaps a block not taken.
        explicit TPoolOpen(THistoryBlockPool &pool) : Pool(pool) { Pool.Open(); }
        ~TPoolOpen() { Pool.Close(); }
    } open(*Pool_);
    // Dropping comes before mapping to stay within the limit. A message larger than the limit
    // empties the list and is stored all the same.
    while (!Chunks_->empty() && Bytes_ + cost > Limit_)
        DropOldest();
    auto chunk = THistoryChunk::Make(End_, bytesNeeded, Pool_);
    Open_ = chunk.get();
    Bytes_ += chunk->BlockBytes + kChunkOverhead;
    auto list = std::make_shared<THistoryChunkList>(*Chunks_);
    list->push_back(std::move(chunk));
    Publish(std::move(list));
}

void THistoryStore::DropOldest() {
    const THistoryChunk &oldest = *Chunks_->front();
    const std::uint32_t count = oldest.Count.load(std::memory_order_relaxed);
    Bytes_ -= oldest.BlockBytes + kChunkOverhead;
    // Built before the lock to keep it short, and declared before it so that the old list, and
    // perhaps the chunk with it, is destroyed after the lock is released.
    std::shared_ptr<const THistoryChunkList> list =
        std::make_shared<THistoryChunkList>(Chunks_->begin() + 1, Chunks_->end());
    const std::lock_guard lock(Mutex_);
    // Changes under the same lock as the list, so no snapshot pairs a new list with an old first
    // number.
    First_ += count;
    Chunks_.swap(list);
}

void THistoryStore::Add(std::uint8_t sourceIndex, std::uint64_t timeUs, const TMyMidiEvent &event,
                        bool live, bool late) {
    sourceIndex &= 1;
    std::uint8_t what = THistoryChunk::kShort;
    std::size_t size = 0;
    if (event.IsGap()) {
        what = THistoryChunk::kGap;
        size = THistoryChunk::kGapBytes;
    } else if (event.StatusByte == 0xF0) {
        what = THistoryChunk::kSysex;
        size = event.SysexBytes.size();
    }
    if (!Open_ || !Open_->HasRoom(size))
        StartChunk(size);
    // End_ only grows within a session, so this holds for the first event alone, even after rows
    // are dropped.
    if (End_ == 1) {
        FirstTimeUs_ = timeUs;
        if (!WallClockGiven_)
            WallClockStartUs_ = NowUs();
    }

    THistoryChunk &c = *Open_;
    const std::uint32_t i = c.Count.load(std::memory_order_relaxed);
    THistoryRecord &r = c.Records()[i];
    r.TimeUs = timeUs;
    r.Flags = static_cast<std::uint8_t>(sourceIndex | (live ? THistoryChunk::kLive : 0) |
                                        (late ? THistoryChunk::kLate : 0) | what);
    c.Low -= static_cast<std::uint32_t>(size);
    std::uint8_t *at = c.Block() + c.Low;
    switch (what) {
    case THistoryChunk::kShort:
        r.Inline[0] = event.StatusByte;
        r.Inline[1] = event.DataByte1;
        r.Inline[2] = event.DataByte2;
        break;
    case THistoryChunk::kSysex: {
        if (size > 0)
            std::memcpy(at, event.SysexBytes.data(), size);
        // A piece without its opening 0xF0 goes on from the side's last piece.
        std::uint16_t &next = NextPiece_[sourceIndex];
        const bool opens = size > 0 && event.SysexBytes[0] == 0xF0;
        const std::uint16_t piece = opens ? 1 : next;
        r.Inline[0] = static_cast<std::uint8_t>(piece);
        r.Inline[1] = static_cast<std::uint8_t>(piece >> 8);
        const bool ends = size > 0 && event.SysexBytes[size - 1] == 0xF7;
        // A sysex cut in three gets pieces 1, 2 and 3, and its closing 0xF7 sets the count back to
        // 1. At 65535 the number stays put instead of wrapping to 0.
        next = ends ? 1 : static_cast<std::uint16_t>(piece == UINT16_MAX ? piece : piece + 1);
        r.Inline[2] = 0;
        break;
    }
    default:
        PutGap(at, event);
        r.Inline[0] = r.Inline[1] = r.Inline[2] = 0;
        break;
    }
    r.Begin = c.Low;
    // Must come after every write to the record and its bytes: this release pairs with the acquire
    // in Snapshot, which lets other threads read the row.
    c.Count.store(i + 1, std::memory_order_release);
    ++End_;
}

void THistoryStore::NewSession(std::int64_t wallClockStartUs) {
    std::shared_ptr<const THistoryChunkList> old = std::make_shared<THistoryChunkList>();
    {
        const std::lock_guard lock(Mutex_);
        Chunks_.swap(old);
        First_ = 1;
    }
    old.reset(); // unmaps the chunks no snapshot holds
    // The chunk may be gone by now; null makes the next Add start a new one.
    Open_ = nullptr;
    End_ = 1;
    Bytes_ = 0;
    WallClockStartUs_ = wallClockStartUs;
    WallClockGiven_ = wallClockStartUs != 0;
    FirstTimeUs_ = 0;
    NextPiece_[0] = NextPiece_[1] = 1;
}

void THistoryStore::SetLimitBytes(std::uint64_t limit) {
    Limit_ = std::max(limit, std::uint64_t{kMinHistoryLimitMiB} << 20);
    // The open chunk stays: the newest rows are the last to go.
    while (Bytes_ > Limit_ && Chunks_->size() > 1)
        DropOldest();
}

// Skips the lock because only the writer's thread, which calls this, changes these members. The
// temporary snapshot ends here, so the row's bytes are sure to stay only until the store drops
// their chunk.
THistoryRow THistoryStore::Row(THistoryNumber n) const {
    THistorySnapshot s;
    s.Chunks_ = Chunks_;
    s.First_ = First_;
    s.End_ = End_;
    return s.Row(n);
}

THistorySnapshot THistoryStore::Snapshot() const {
    THistorySnapshot s;
    const std::lock_guard lock(Mutex_);
    s.Chunks_ = Chunks_;
    s.First_ = First_;
    if (!s.Chunks_->empty()) {
        const THistoryChunk &last = *s.Chunks_->back();
        s.LastCount_ = last.Count.load(std::memory_order_acquire);
        // Worked out from the count just read, not from the store's End_, which the writer raises
        // without the lock. Rows added later stay outside this snapshot.
        s.End_ = last.FirstNumber + s.LastCount_;
    } else {
        s.End_ = First_;
    }
    return s;
}
