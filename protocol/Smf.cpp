// SPDX-License-Identifier: GPL-3.0-or-later
// Reading Standard MIDI Files: any SMF, and a capture in either of its forms.
#include "Smf.h"

#include "MidiStream.h"
#include "SmfLayout.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <queue>
#include <sys/stat.h>
#include <unistd.h>

using namespace smf;

namespace {

// Bytes addressed by absolute offset, so tracks can be read in turn without a shared file
// position. The derived constructors set Size, which bounds the chunk checks.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads up to n bytes at offset; fewer only at the end.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t *buf, std::size_t n) = 0;
    std::uint64_t Size = 0;
};

class TMemorySource : public TByteSource {
public:
    TMemorySource(const std::uint8_t *p, std::size_t n) : P_(p) { Size = n; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t *buf, std::size_t n) override {
        // Keeps Size - offset below from wrapping.
        if (offset >= Size)
            return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, Size - offset));
        std::memcpy(buf, P_ + offset, n);
        return n;
    }

private:
    // Borrowed: the bytes must outlive the source.
    const std::uint8_t *P_;
};

class TFileSource : public TByteSource {
public:
    explicit TFileSource(const std::string &path) : Path_(path), Owned_(true) {
        Fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd_ < 0)
            throw std::runtime_error(SystemError("cannot open", path));
        MeasureOrThrow();
    }
    // A file the caller opened and keeps.
    TFileSource(int fd, const std::string &name) : Path_(name), Fd_(fd) { MeasureOrThrow(); }
    ~TFileSource() override {
        if (Owned_)
            ::close(Fd_);
    }
    // pread may return less than asked, so the loop goes on until n bytes or the end of the file,
    // and starts over after a signal. It leaves the descriptor's own offset alone, which matters
    // for a file the caller keeps.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t *buf, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(Fd_, buf + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error(SystemError("cannot read", Path_));
            }
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }

private:
    // Called from the constructors, where a throw means the destructor does not run, so an owned
    // descriptor is closed here. close may change errno, so the value from fstat is put back
    // before the message is built.
    void MeasureOrThrow() {
        struct stat st {};
        if (::fstat(Fd_, &st) != 0) {
            const int err = errno;
            if (Owned_)
                ::close(Fd_);
            errno = err;
            throw std::runtime_error(SystemError("cannot read", Path_));
        }
        Size = static_cast<std::uint64_t>(st.st_size);
    }

    std::string Path_;
    int Fd_ = -1;
    // Decides whether the descriptor is closed here or left open for the caller.
    bool Owned_ = false;
};

std::string Hex2(std::uint8_t b) {
    std::string s = "0x";
    text::AppendHex2(s, b);
    return s;
}

// Thrown by Byte and Fits, caught by ReadDelta and Step, which leave it to Cut whether this is an
// error.
struct TEndOfTrack {}; // the track's bytes ran out in the middle of something

// The reading state of one track. Tracks are read interleaved by time, so each has its own
// position, buffer and running status.
struct TTrack {
    std::uint64_t Begin = 0, End = 0, Pos = 0; // data of the chunk: [Begin, End)
    bool Recording = false;                    // length was the recording mark: runs to the file's end
    std::vector<std::uint8_t> Buf;
    // File offset of Buf[0]; BufLen bytes from there are valid.
    std::uint64_t BufAt = 0;
    std::size_t BufLen = 0;
    // Absolute: the sum of the deltas read so far.
    std::uint64_t Tick = 0;
    std::uint64_t EventAt = 0; // where the event being read starts (its delta time)
    std::uint8_t Running = 0;
    int Source = 0;
    // Per input: whether a sysex was left without its 0xF7, so that the next 0xF7 event continues
    // it.
    bool SysexOpen[2] = {};
    bool Done = false;
    std::size_t Index = 0;
    int Blocks = -1; // in a recording of blocks: the input whose blocks this reads, passing the others
};

// Merges the tracks of a file by time and hands their events to the sink. ReadChunks finds the
// tracks, then Run alternates ReadDelta, which says when a track's next event is due, with Step,
// which reads and delivers it. Tempo and current time are shared by all tracks.
class TReader {
public:
    TReader(TByteSource &src, int defaultSource, const TCaptureSink &sink)
        : Src_(src), DefaultSource_(defaultSource ? 1 : 0), Sink_(sink) {}

    void Run() {
        ReadChunks();
        using Item = std::pair<std::uint64_t, std::size_t>; // tick, track: earlier track first on a tie
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> next;
        for (TTrack &t : Tracks_)
            if (ReadDelta(t))
                next.emplace(t.Tick, t.Index);
        // The queue holds at most one entry per track, and a track returns to it only after its
        // next delta is read. Ticks therefore come out in non-decreasing order, which TimeOf and
        // SetTempo need: they subtract TempoTick_ from the tick without a check.
        while (!next.empty()) {
            TTrack &t = Tracks_[next.top().second];
            next.pop();
            Step(t);
            if (!t.Done && ReadDelta(t))
                next.emplace(t.Tick, t.Index);
        }
    }

private:
    [[noreturn]] void Damaged(std::uint64_t at, const std::string &why) { throw ESmfError(at, why); }

    void ReadChunks() {
        std::uint8_t h[kSmfHeaderBytes];
        const std::size_t got = Src_.ReadAt(0, h, sizeof h);
        CheckSmfHeader(h, got);
        const std::uint32_t hlen = Get32(h + 4);
        const unsigned tracks = Get16(h + 10), division = Get16(h + 12);
        // SMPTE division: the high byte is the negated frame rate, the low byte the ticks per
        // frame. 0xE728 means 25 * 40 = 1000 ticks per second; a rate of 29 stands for 29.97.
        if (division & 0x8000) {
            const int fps = -static_cast<std::int8_t>(division >> 8);
            TicksPerSecond_ = (fps == 29 ? 29.97 : fps) * (division & 0xFF);
        }
        Division_ = division;
        // Uses the length the header states, so a header longer than 6 bytes is stepped over
        // whole.
        std::uint64_t pos = 8 + std::uint64_t{hlen};
        if (pos > Src_.Size)
            Damaged(4, "header length " + std::to_string(hlen) + " runs past the end of the file");
        // Counts tracks, not chunks: other chunk types in between do not use up the number in the
        // header.
        while (Tracks_.size() < tracks) {
            if (pos == Src_.Size)
                Damaged(pos, "the file ends after " + std::to_string(Tracks_.size()) + " of " +
                                 std::to_string(tracks) + " tracks");
            std::uint8_t c[8];
            if (Src_.ReadAt(pos, c, 8) < 8)
                Damaged(pos, "truncated chunk header");
            // A chunk type is printable ASCII. Anything else usually means an earlier length led
            // to the wrong place, so it is reported here instead of being read as a huge chunk.
            for (int i = 0; i < 4; ++i)
                if (c[i] < 0x20 || c[i] > 0x7E)
                    Damaged(pos, "no chunk starts here (bytes " + Hex2(c[0]) + " " + Hex2(c[1]) + " " +
                                     Hex2(c[2]) + " " + Hex2(c[3]) + ")");
            const std::uint32_t len = Get32(c + 4);
            const bool isTrack = std::memcmp(c, "MTrk", 4) == 0;
            const std::uint64_t data = pos + 8;
            if (isTrack && len == kRecordingMark) { // still being written: the rest of the file
                if (IsBlockRecording(data)) { // each input's blocks read as a track of their own
                    // Both tracks cover the same bytes, and each passes over the other's blocks in
                    // Meta. Input 1 is added first, so it goes first when ticks are equal.
                    AddTrack(data, Src_.Size, true, 1);
                    AddTrack(data, Src_.Size, true, 0);
                } else {
                    AddTrack(data, Src_.Size, true);
                }
                break;
            }
            // The 8 header bytes were read in full, so data is at most Size and the subtraction
            // cannot wrap.
            if (len > Src_.Size - data)
                Damaged(pos, std::string(isTrack ? "track" : "chunk") + " claims " + std::to_string(len) +
                                 " bytes but only " + std::to_string(Src_.Size - data) + " follow");
            if (isTrack)
                AddTrack(data, data + len, false);
            pos = data + len; // other chunks are skipped
        }
        // Shares about 1 MiB among the tracks, within limits: 2 tracks get 65536 bytes each, 100
        // get 10485, 5000 get 256.
        const std::size_t bufSize =
            std::clamp<std::size_t>((1u << 20) / std::max<std::size_t>(Tracks_.size(), 1), 256, 65536);
        // No buffer needs to be larger than its track; the + 1 keeps it from having size 0 for an
        // empty one.
        for (TTrack &t : Tracks_)
            t.Buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bufSize, t.End - t.Begin + 1)));
    }

    // True when the track starting at data is named as the recording form of blocks.
    bool IsBlockRecording(std::uint64_t data) {
        // Without the string's terminating zero. The track must open with delta 0 and a track name
        // event (FF 03) of exactly this text.
        constexpr std::size_t n = sizeof kBlockFormName - 1;
        std::uint8_t b[4 + n];
        return Src_.ReadAt(data, b, sizeof b) == sizeof b && b[0] == 0 && b[1] == 0xFF && b[2] == 0x03 &&
               b[3] == n && std::memcmp(b + 4, kBlockFormName, n) == 0;
    }

    void AddTrack(std::uint64_t begin, std::uint64_t end, bool recording, int blocks = -1) {
        TTrack t;
        t.Begin = t.Pos = begin;
        t.End = end;
        t.Recording = recording;
        t.Blocks = blocks;
        // A track of blocks has its input fixed here; for others this is a default that a track
        // name or device name can change in Meta.
        t.Source = blocks >= 0 ? blocks : DefaultSource_;
        t.Index = Tracks_.size();
        Tracks_.push_back(std::move(t));
    }

    static unsigned Get16(const std::uint8_t *p) { return unsigned{p[0]} << 8 | p[1]; }

    // Refills the buffer whenever Pos lies outside it, so other methods may move Pos freely within
    // the track. Pos advances only once the byte is there.
    std::uint8_t Byte(TTrack &t) {
        if (t.Pos >= t.End)
            throw TEndOfTrack{};
        if (t.Pos < t.BufAt || t.Pos >= t.BufAt + t.BufLen) {
            t.BufAt = t.Pos;
            t.BufLen =
                Src_.ReadAt(t.Pos, t.Buf.data(),
                            static_cast<std::size_t>(std::min<std::uint64_t>(t.Buf.size(), t.End - t.Pos)));
            // The source gave nothing although End was not reached; treated like the end of the
            // track.
            if (t.BufLen == 0)
                throw TEndOfTrack{};
        }
        return t.Buf[static_cast<std::size_t>(t.Pos++ - t.BufAt)];
    }

    // Seven bits per byte, high bits first, with bit 7 set on all but the last: 81 48 is 1 * 128 +
    // 72 = 200. Four bytes reach at most 0x0FFFFFFF, so v cannot overflow.
    std::uint32_t Vlq(TTrack &t) {
        const std::uint64_t at = t.Pos;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte(t);
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return v;
        }
        Damaged(at, "variable-length number longer than 4 bytes");
    }

    // The next event's delta; false when the track ends here.
    bool ReadDelta(TTrack &t) {
        if (t.Pos >= t.End) { // a track may end without its end-of-track event
            t.Done = true;
            return false;
        }
        // Taken before the delta is read, so error offsets and delivered events point at the
        // delta, not at the status byte.
        const std::uint64_t at = t.EventAt = t.Pos;
        try {
            t.Tick += Vlq(t);
            return true;
        } catch (const TEndOfTrack &) {
            Cut(t, at);
            return false;
        }
    }

    // The track's bytes ended inside what starts at `at`.
    void Cut(TTrack &t, std::uint64_t at) {
        // A track with a stated length must hold whole events. One that was still being written
        // may stop anywhere, and what was delivered before stands.
        if (!t.Recording)
            Damaged(at, "event runs past the end of its track (track ends at byte " + std::to_string(t.End) +
                            ")");
        t.Done = true; // a recording cut short: what was not written is lost
    }

    // Microseconds, at most those of 0xFFFFFFFF ms.
    std::uint64_t TimeOf(std::uint64_t tick) const {
        // The cap keeps the millisecond value that Step derives within 32 bits.
        constexpr std::uint64_t kMaxUs = 4294967295ull * 1000;
        if (TicksPerSecond_ > 0) {
            const double us = static_cast<double>(tick) * 1e6 / TicksPerSecond_;
            return us >= static_cast<double>(kMaxUs) ? kMaxUs : static_cast<std::uint64_t>(us);
        }
        // Time at the last tempo change plus the ticks since then at the current tempo. With 480
        // ticks per quarter and 500000 us, tick 960 is at 1000000 us. 128 bits hold the product
        // for any tick.
        const unsigned __int128 us =
            TempoUs_ + static_cast<unsigned __int128>(tick - TempoTick_) * Tempo_ / Division_;
        return us >= kMaxUs ? kMaxUs : static_cast<std::uint64_t>(us);
    }

    // Adds up the time spent at the old tempo before switching; the other order would apply the
    // new tempo to ticks already past. With 480 ticks per quarter, going from 500000 to 250000 at
    // tick 480 stores 500000 us, and tick 960 is then at 750000. SMPTE timing ignores these
    // values.
    void SetTempo(std::uint64_t tick, std::uint32_t tempo) {
        TempoUs_ += static_cast<unsigned __int128>(tick - TempoTick_) * Tempo_ / Division_;
        TempoTick_ = tick;
        Tempo_ = tempo;
    }

    // Sets the time from the file event now being read, so all messages and pieces that come out
    // of one file event share its time and its offset.
    void Deliver(TTrack &t, TMyMidiEvent &&e) {
        e.SetTimeUs(NowUs_);
        Sink_(TCaptureEvent{t.Source, Now_, std::move(e), NowUs_, t.EventAt});
    }

    // An empty piece makes no event. The vector is given fresh storage afterwards, because the
    // caller goes on filling it.
    void DeliverPiece(TTrack &t, std::vector<std::uint8_t> &piece) {
        if (piece.empty())
            return;
        Deliver(t, TMyMidiEvent::Sysex(std::move(piece)));
        piece = {};
        piece.reserve(256);
    }

    // The bytes of a sysex event as the wire would carry them: sysex data joins the piece of this
    // event, real-time bytes are messages of their own, any other status ends the sysex and goes
    // through a stream splitter with the rest.
    void SysexBytes(TTrack &t, std::uint64_t length, std::vector<std::uint8_t> piece) {
        // A reference, so the state outlives this call: if the event ends without 0xF7 it stays
        // true, and Step takes the next 0xF7 event as a continuation.
        bool &open = t.SysexOpen[t.Source];
        open = true;
        std::unique_ptr<TMidiStreamSplitter> rest;
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint8_t b = Byte(t);
            // Once the sysex has ended, the splitter takes all remaining bytes, real-time ones
            // included.
            if (rest) {
                rest->Feed(&b, 1, Now_);
                continue;
            }
            if (b < 0x80 || b == 0xF7) {
                // Same rule as in the splitter: a full piece goes out only when another byte
                // follows it.
                if (piece.size() == kSysexPieceSize)
                    DeliverPiece(t, piece);
                piece.push_back(b);
                if (b == 0xF7) {
                    open = false;
                    DeliverPiece(t, piece);
                }
                // Goes on while the sysex is open or when its 0xF7 was the last byte. Only a 0xF7
                // with more bytes behind it falls through to create the splitter.
                if (open || i + 1 == length)
                    continue;
            } else if (b >= 0xF8) {
                // A real-time byte is delivered at once and leaves the piece untouched, so the
                // sysex goes on around it.
                if (!IsDroppedRealtime(b))
                    Deliver(t, TMyMidiEvent::Short(b));
                continue;
            } else {
                DeliverPiece(t, piece);
                open = false;
            }
            rest = std::make_unique<TMidiStreamSplitter>([&](TMyMidiEvent &&e) { Deliver(t, std::move(e)); });
            // The 0xF7 already went out with its piece, while any other status is the first byte
            // of the next message.
            if (b != 0xF7)
                rest->Feed(&b, 1, Now_);
        }
        // With a splitter the piece was delivered before; without one, the data collected so far
        // goes out now, even if the sysex continues in a later event.
        if (rest)
            rest->Finish();
        else
            DeliverPiece(t, piece);
    }

    // An 0xF7 event that is not sysex data: its bytes are complete wire messages. The splitter
    // lives for this event only, so running status does not carry over into the next.
    void Escape(TTrack &t, std::uint64_t length) {
        TMidiStreamSplitter split([&](TMyMidiEvent &&e) { Deliver(t, std::move(e)); });
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint8_t b = Byte(t);
            split.Feed(&b, 1, Now_);
        }
        split.Finish();
    }

    void Meta(TTrack &t, std::uint8_t type, std::uint64_t length) {
        std::uint8_t data[96]; // room for a gap's marker
        const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof data));
        for (std::size_t i = 0; i < keep; ++i)
            data[i] = Byte(t);
        // Passes over what did not fit in data. Fits was called before, so Pos cannot go beyond
        // End.
        t.Pos += length - keep;
        // Ends the track even if its chunk has more bytes.
        if (type == 0x2F) {
            t.Done = true;
        } else if (type == 0x51 && length == 3) {
            // Three bytes, high byte first: 07 A1 20 is 500000 us per quarter note. It holds for
            // all tracks from this tick on.
            SetTempo(t.Tick, std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2]);
        } else if (type == 0x06 && length == keep) {
            // length == keep means the whole text is in data, so a cut-off marker is never parsed.
            TMyMidiEvent gap;
            if (ParseGapText(std::string(reinterpret_cast<const char *>(data), keep), gap))
                Deliver(t, std::move(gap));
        } else if (type == 0x7F && t.Blocks >= 0 && length == kBlockHeaderData &&
                   std::memcmp(data, kBlockTag, sizeof kBlockTag) == 0) {
            // A block's header: the other input's block is passed over (its deltas are not ours).
            if (data[3] != t.Blocks) {
                const std::uint64_t blockLength = Get32(data + 4);
                // The comparison is made on the bytes left, so a block that was not written out in
                // full moves Pos to End, where ReadDelta finishes the track.
                t.Pos = blockLength < t.End - t.Pos ? t.Pos + blockLength : t.End;
            }
        } else if ((type == 0x03 || type == 0x09) && length == 2 && t.Blocks < 0) {
            // Setting bit 0x20 folds letters to lower case, so "NM", "Nm" and "nm" all choose
            // input 1.
            const char a = static_cast<char>(data[0] | 0x20), b = static_cast<char>(data[1] | 0x20);
            if (a == 'n' && b == 'm')
                t.Source = 1;
            else if (a == 'p' && b == 'c')
                t.Source = 0;
        }
    }

    // The check that a length fits happens before the bytes are read, so a length of gigabytes in a
    // small file is an error, not a long loop.
    void Fits(TTrack &t, std::uint32_t length, const char *what) {
        // Pos never exceeds End, so the difference cannot wrap.
        if (length > t.End - t.Pos) {
            if (t.Recording)
                throw TEndOfTrack{};
            Damaged(t.EventAt, std::string(what) + " of " + std::to_string(length) +
                                   " bytes runs past the end of its track (track ends at byte " +
                                   std::to_string(t.End) + ")");
        }
    }

    // Reads the one event whose delta ReadDelta has just consumed. The current time is set first,
    // because everything delivered below takes it from NowUs_ and Now_.
    void Step(TTrack &t) {
        const std::uint64_t start = t.Pos;
        NowUs_ = TimeOf(t.Tick);
        Now_ = static_cast<std::uint32_t>(NowUs_ / 1000);
        try {
            std::uint8_t s = Byte(t);
            std::uint8_t d1;
            // Running status: the byte just read is already the first data byte, and the status
            // comes from the channel message before it.
            if (s < 0x80) {
                if (t.Running == 0)
                    Damaged(start, "data byte " + Hex2(s) + " without a running status");
                d1 = s;
                s = t.Running;
            } else if (s < 0xF0) {
                t.Running = s;
                d1 = Byte(t);
            } else {
                // The track's running status is kept: other programs write data bytes after a meta
                // or sysex event that continue the channel status before it.
                if (s == 0xF0 || s == 0xF7) {
                    const std::uint32_t length = Vlq(t);
                    Fits(t, length, "sysex event");
                    if (s == 0xF0) {
                        std::vector<std::uint8_t> piece;
                        // The + 1 is for the 0xF0, which the length in the file does not count.
                        // The cap keeps a long sysex from reserving more than one piece.
                        piece.reserve(std::min<std::size_t>(length + 1, kSysexPieceSize));
                        piece.push_back(0xF0);
                        SysexBytes(t, length, std::move(piece));
                    } else if (t.SysexOpen[t.Source] || (length > 0 && PeekData(t))) {
                        SysexBytes(t, length, {}); // continuation, or a piece whose start is missing
                    } else {
                        Escape(t, length);
                    }
                } else if (s == 0xFF) {
                    const std::uint8_t type = Byte(t);
                    const std::uint32_t length = Vlq(t);
                    Fits(t, length, "meta event");
                    Meta(t, type, length);
                } else {
                    Damaged(start, "status byte " + Hex2(s) + " cannot start an event");
                }
                return;
            }
            // Where d1 stands, whether it followed a status byte or came by running status.
            const std::uint64_t at = t.Pos - 1;
            if (d1 >= 0x80)
                Damaged(at, "status byte " + Hex2(d1) + " inside a channel message");
            std::uint8_t d2 = 0;
            // Program change and channel pressure have one data byte, so d2 stays 0 for them.
            if (DataBytesOf(s) == 2) {
                d2 = Byte(t);
                if (d2 >= 0x80)
                    Damaged(t.Pos - 1, "status byte " + Hex2(d2) + " inside a channel message");
            }
            // A channel message ends an unfinished sysex of the same input, so a later 0xF7 event
            // is judged by its first byte again.
            t.SysexOpen[t.Source] = false;
            Deliver(t, TMyMidiEvent::Short(s, d1, d2));
        } catch (const TEndOfTrack &) {
            Cut(t, t.EventAt);
        }
    }

    // Looks at the next byte without using it up. The caller tests length > 0 first; otherwise the
    // byte would belong to the next event.
    bool PeekData(TTrack &t) {
        const std::uint64_t at = t.Pos;
        const bool data = Byte(t) < 0x80;
        t.Pos = at;
        return data;
    }

    TByteSource &Src_;
    int DefaultSource_;
    // A reference: the sink must live until Run returns.
    const TCaptureSink &Sink_;
    std::vector<TTrack> Tracks_;
    unsigned Division_ = kDivision;
    double TicksPerSecond_ = 0; // SMPTE timing when > 0
    std::uint64_t TempoTick_ = 0;
    // Kept in 128 bits so that adding up long spans at slow tempos does not overflow; TimeOf caps
    // the result.
    unsigned __int128 TempoUs_ = 0; // time at TempoTick_
    std::uint32_t Tempo_ = 500000;  // us per quarter note until a tempo event
    std::uint32_t Now_ = 0; // ms
    std::uint64_t NowUs_ = 0;
};

} // namespace

ESmfError::ESmfError(std::uint64_t offset, const std::string &reason)
    : std::runtime_error("damaged MIDI file at byte " + std::to_string(offset) + ": " + reason),
      Offset(offset) {}

bool IsSmf(const std::uint8_t *bytes, std::size_t n) {
    return n >= 4 && std::memcmp(bytes, "MThd", 4) == 0;
}

// Tells a file of another kind (ENotSmfError) from a damaged MIDI file (ESmfError). ReadChunks
// relies on these checks for the fields it reads afterwards.
void CheckSmfHeader(const std::uint8_t *h, std::size_t n) {
    if (n < 4 || !IsSmf(h, n))
        throw ENotSmfError();
    if (n < kSmfHeaderBytes)
        throw ESmfError(n, "the file ends inside its header");
    const std::uint32_t hlen = Get32(h + 4);
    if (hlen < 6)
        throw ESmfError(4, "header length " + std::to_string(hlen) + " is below 6");
    const unsigned format = unsigned{h[8]} << 8 | h[9], division = unsigned{h[12]} << 8 | h[13];
    if (format > 2)
        throw ESmfError(8, "format " + std::to_string(format) + " is not 0, 1 or 2");
    if (division & 0x8000) {
        const int fps = -static_cast<std::int8_t>(division >> 8);
        const int perFrame = division & 0xFF;
        // Zero ticks per frame would make TicksPerSecond_ 0, which TimeOf takes to mean
        // tempo-based timing.
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
            throw ESmfError(12, "SMPTE division with " + std::to_string(fps) + " frames per second and " +
                                    std::to_string(perFrame) + " ticks per frame");
    } else if (division == 0) {
        // TimeOf and SetTempo divide by this value.
        throw ESmfError(12, "division is 0 ticks per quarter note");
    }
}

// Calls the sink synchronously and returns after the last event. Damage to the chunk structure is
// thrown before the first event; damage inside a track is thrown after the events before it were
// delivered.
void ReadSmf(const std::uint8_t *bytes, std::size_t n, int defaultSource, const TCaptureSink &sink) {
    TMemorySource src(bytes, n);
    TReader(src, defaultSource, sink).Run();
}

void ReadSmfFile(const std::string &path, int defaultSource, const TCaptureSink &sink) {
    TFileSource src(path);
    TReader(src, defaultSource, sink).Run();
}

// The descriptor stays open and its offset unchanged; name serves only for error messages.
void ReadSmfFd(int fd, const std::string &name, int defaultSource, const TCaptureSink &sink) {
    TFileSource src(fd, name);
    TReader(src, defaultSource, sink).Run();
}

// Looks for a first track directly after a 14-byte header, with the recording mark as its length.
// A failed read or a file too short for this gives false, not an error.
bool IsRecordingFormFd(int fd) {
    std::uint8_t head[kTrackLengthAt + 4];
    return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && IsSmf(head, 4) &&
           std::memcmp(head + 14, "MTrk", 4) == 0 && Get32(head + kTrackLengthAt) == kRecordingMark;
}

// Throws only when the file cannot be opened.
bool IsRecordingForm(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot open", path));
    const bool recording = IsRecordingFormFd(fd);
    ::close(fd);
    return recording;
}
