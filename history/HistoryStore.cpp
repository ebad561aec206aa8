// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStore.h"

#include <chrono>

namespace {

// What a chunk costs beside its records and bytes: the chunk itself and its place in the list.
constexpr std::uint64_t kChunkOverhead = sizeof(THistoryChunk) + 64;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PutGap(std::uint8_t *at, const TMyMidiEvent &e) {
    at[0] = static_cast<std::uint8_t>(e.GapKind);
    std::memcpy(at + 1, &e.GapCount, 4);
    std::memcpy(at + 5, &e.GapSpanUs, 8);
}

} // namespace

THistoryChunk::THistoryChunk(THistoryNumber first, std::uint32_t bytes)
    : FirstNumber(first), ByteCapacity(bytes), Records(new THistoryRecord[kRows]),
      Arena(new std::uint8_t[bytes]) {}

THistoryRow THistoryChunk::RowAt(std::uint32_t i) const {
    const THistoryRecord &r = Records[i];
    const std::uint32_t begin = i == 0 ? 0 : Records[i - 1].End;
    THistoryRow row;
    row.Number = FirstNumber + i;
    row.TimeUs = r.TimeUs;
    row.Live = r.Flags & kLive;
    TEventView &v = row.View;
    v.SourceIndex = r.Flags & kSource;
    switch (r.Flags & kWhatMask) {
    case kShort:
        v.Bytes = r.Inline;
        v.Size = ShortMessageSize(r.Inline[0]);
        break;
    case kSysex:
        v.Bytes = Arena.get() + begin;
        v.Size = r.End - begin;
        v.Piece = static_cast<std::uint16_t>(r.Inline[0] | r.Inline[1] << 8);
        break;
    default: {
        const std::uint8_t *g = Arena.get() + begin;
        v.GapKind = static_cast<TGapKind>(g[0]);
        std::memcpy(&v.GapCount, g + 1, 4);
        std::memcpy(&v.GapSpanUs, g + 5, 8);
        break;
    }
    }
    return row;
}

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
      Chunks_(std::make_shared<THistoryChunkList>()) {}

THistoryStore::~THistoryStore() = default;

void THistoryStore::Publish(std::shared_ptr<const THistoryChunkList> list) {
    const std::lock_guard lock(Mutex_);
    Chunks_ = std::move(list);
}

void THistoryStore::StartChunk(std::size_t bytesNeeded) {
    const auto bytes = static_cast<std::uint32_t>(std::max<std::size_t>(THistoryChunk::kBytes, bytesNeeded));
    // Room for the new chunk filled to the brim, so that the store never holds more than its limit.
    const std::uint64_t full =
        kChunkOverhead + std::uint64_t{THistoryChunk::kRows} * sizeof(THistoryRecord) + bytes;
    while (!Chunks_->empty() && Bytes_ + full > Limit_)
        DropOldest();
    auto chunk = std::make_shared<THistoryChunk>(End_, bytes);
    Open_ = chunk.get();
    Bytes_ += kChunkOverhead;
    auto list = std::make_shared<THistoryChunkList>(*Chunks_);
    list->push_back(std::move(chunk));
    Publish(std::move(list));
}

void THistoryStore::DropOldest() {
    const THistoryChunk &oldest = *Chunks_->front();
    const std::uint32_t count = oldest.Count.load(std::memory_order_relaxed);
    Bytes_ -= std::uint64_t{count} * sizeof(THistoryRecord) + oldest.Used + kChunkOverhead;
    auto list = std::make_shared<THistoryChunkList>(Chunks_->begin() + 1, Chunks_->end());
    const std::lock_guard lock(Mutex_);
    First_ += count;
    Chunks_ = std::move(list);
}

void THistoryStore::Add(std::uint8_t sourceIndex, std::uint64_t timeUs, const TMyMidiEvent &event,
                        bool live) {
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
    if (!Open_ || !Open_->HasRoom(static_cast<std::uint32_t>(size)))
        StartChunk(size);
    if (End_ == 1) {
        FirstTimeUs_ = timeUs;
        if (!WallClockGiven_)
            WallClockStartUs_ = NowUs();
    }

    THistoryChunk &c = *Open_;
    const std::uint32_t i = c.Count.load(std::memory_order_relaxed);
    THistoryRecord &r = c.Records[i];
    r.TimeUs = timeUs;
    r.Flags = static_cast<std::uint8_t>(sourceIndex | (live ? THistoryChunk::kLive : 0) | what);
    std::uint8_t *at = c.Arena.get() + c.Used;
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
        next = ends ? 1 : static_cast<std::uint16_t>(piece == UINT16_MAX ? piece : piece + 1);
        r.Inline[2] = 0;
        break;
    }
    default:
        PutGap(at, event);
        r.Inline[0] = r.Inline[1] = r.Inline[2] = 0;
        break;
    }
    c.Used += static_cast<std::uint32_t>(size);
    r.End = c.Used;
    c.Count.store(i + 1, std::memory_order_release);
    ++End_;
    Bytes_ += sizeof(THistoryRecord) + size;
}

void THistoryStore::NewSession(std::int64_t wallClockStartUs) {
    {
        const std::lock_guard lock(Mutex_);
        Chunks_ = std::make_shared<THistoryChunkList>();
        First_ = 1;
    }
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
        s.End_ = last.FirstNumber + s.LastCount_;
    } else {
        s.End_ = First_;
    }
    return s;
}
