// SPDX-License-Identifier: GPL-3.0-or-later
#include "Smf.h"

#include "MidiStream.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <memory>
#include <queue>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kDivision = 1000;              // ticks per quarter note
constexpr std::uint8_t kTempo[3] = {0x00, 0x03, 0xE8}; // 1,000 us per quarter note: a tick is 1 us
constexpr std::uint32_t kRecordingMark = 0xFFFFFFFF;   // length of a track still being written
constexpr std::size_t kPendingLimit = 64 * 1024;
constexpr std::uint64_t kHoldUs = 3'000'000; // how long an event waits for the other input at most
constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF; // largest variable-length number
constexpr std::uint64_t kTrackLengthAt = 18;    // MThd chunk (14 bytes), then "MTrk"

std::string SystemError(const char *what, const std::string &path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

void Put16(std::vector<std::uint8_t> &o, unsigned v) {
    o.push_back(static_cast<std::uint8_t>(v >> 8));
    o.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t Get32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void Put32(std::vector<std::uint8_t> &o, std::uint32_t v) {
    std::uint8_t b[4];
    Put32(b, v);
    o.insert(o.end(), b, b + 4);
}

void PutVlq(std::vector<std::uint8_t> &o, std::uint32_t v) {
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7)
        tmp[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n)
        o.push_back(tmp[--n]);
}

void PutHeader(std::vector<std::uint8_t> &o, unsigned tracks) {
    const std::uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    for (const std::uint8_t b : head) // (not insert: GCC 12 warns wrongly about it here)
        o.push_back(b);
    Put16(o, tracks);
    Put16(o, kDivision);
}

// The writing side of one track: delta times (in ticks, microseconds) and the sysex state of each
// input.
struct TEncoder {
    std::vector<std::uint8_t> &Out;
    std::uint64_t LastUs = 0;
    bool SysexOpen[2] = {};

    void Delta(std::uint64_t us) {
        std::uint64_t d = us > LastUs ? us - LastUs : 0;
        LastUs = std::max(LastUs, us);
        while (d > kMaxDelta) { // a gap of more than 4.4 minutes: empty text events bridge it
            PutVlq(Out, kMaxDelta);
            Out.insert(Out.end(), {0xFF, 0x01, 0x00});
            d -= kMaxDelta;
        }
        PutVlq(Out, static_cast<std::uint32_t>(d));
    }

    void Meta(std::uint64_t us, std::uint8_t type, const std::uint8_t *p, std::size_t n) {
        Delta(us);
        Out.push_back(0xFF);
        Out.push_back(type);
        PutVlq(Out, static_cast<std::uint32_t>(n));
        Out.insert(Out.end(), p, p + n);
    }
    void Meta(std::uint64_t us, std::uint8_t type, const char *text) {
        Meta(us, type, reinterpret_cast<const std::uint8_t *>(text), std::strlen(text));
    }

    static bool Writable(const TMyMidiEvent &e) {
        return e.IsGap() || (e.StatusByte == 0xF0 ? !e.SysexBytes.empty() : e.StatusByte >= 0x80);
    }

    // Assumes Writable(e).
    void Event(int source, std::uint64_t us, const TMyMidiEvent &e) {
        bool &open = SysexOpen[source];
        const std::uint8_t s = e.StatusByte;
        if (e.IsGap()) {
            // A marker: other programs show its text, and it reads back as the gap.
            const std::string text = GapText(static_cast<std::uint8_t>(source), e);
            Meta(us, 0x06, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
            return;
        }
        Delta(us);
        if (s == 0xF0) {
            const std::vector<std::uint8_t> &b = e.SysexBytes;
            // A piece that starts a message is an F0 event; a later piece a continuation. A piece
            // whose start was never seen is written the same way and read back as a piece.
            const std::size_t skip = b[0] == 0xF0 ? 1 : 0;
            Out.push_back(skip ? 0xF0 : 0xF7);
            PutVlq(Out, static_cast<std::uint32_t>(b.size() - skip));
            Out.insert(Out.end(), b.begin() + skip, b.end());
            open = b.back() != 0xF7;
        } else if (s < 0xF0) {
            Out.push_back(s);
            Out.push_back(e.DataByte1 & 0x7F);
            if (DataBytesOf(s) == 2)
                Out.push_back(e.DataByte2 & 0x7F);
            open = false;
        } else {
            const std::uint8_t n = DataBytesOf(s);
            Out.push_back(0xF7);
            PutVlq(Out, 1u + n);
            Out.push_back(s);
            if (n >= 1)
                Out.push_back(e.DataByte1 & 0x7F);
            if (n >= 2)
                Out.push_back(e.DataByte2 & 0x7F);
            if (s < 0xF8)
                open = false; // system common ends a sysex, real-time does not
        }
    }
};

void WriteFd(int fd, const std::uint8_t *p, std::size_t n, const std::string &path) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(SystemError("cannot write", path));
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void PatchLength(int fd, std::uint64_t at, std::uint32_t length, const std::string &path) {
    std::uint8_t b[4];
    Put32(b, length);
    if (::pwrite(fd, b, 4, static_cast<off_t>(at)) != 4)
        throw std::runtime_error(SystemError("cannot write", path));
}

// ---- reading ----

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
        if (offset >= Size)
            return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, Size - offset));
        std::memcpy(buf, P_ + offset, n);
        return n;
    }

private:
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
    bool Owned_ = false;
};

std::string Hex2(std::uint8_t b) {
    std::string s = "0x";
    text::AppendHex2(s, b);
    return s;
}

struct TEndOfTrack {}; // the track's bytes ran out in the middle of something

struct TTrack {
    std::uint64_t Begin = 0, End = 0, Pos = 0; // data of the chunk: [Begin, End)
    bool Recording = false;                    // length was the recording mark: runs to the file's end
    std::vector<std::uint8_t> Buf;
    std::uint64_t BufAt = 0;
    std::size_t BufLen = 0;
    std::uint64_t Tick = 0;
    std::uint64_t EventAt = 0; // where the event being read starts (its delta time)
    std::uint8_t Running = 0;
    int Source = 0;
    bool SysexOpen[2] = {};
    bool Done = false;
    std::size_t Index = 0;
};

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
        if (division & 0x8000) {
            const int fps = -static_cast<std::int8_t>(division >> 8);
            TicksPerSecond_ = (fps == 29 ? 29.97 : fps) * (division & 0xFF);
        }
        Division_ = division;
        std::uint64_t pos = 8 + std::uint64_t{hlen};
        if (pos > Src_.Size)
            Damaged(4, "header length " + std::to_string(hlen) + " runs past the end of the file");
        while (Tracks_.size() < tracks) {
            if (pos == Src_.Size)
                Damaged(pos, "the file ends after " + std::to_string(Tracks_.size()) + " of " +
                                 std::to_string(tracks) + " tracks");
            std::uint8_t c[8];
            if (Src_.ReadAt(pos, c, 8) < 8)
                Damaged(pos, "truncated chunk header");
            for (int i = 0; i < 4; ++i)
                if (c[i] < 0x20 || c[i] > 0x7E)
                    Damaged(pos, "no chunk starts here (bytes " + Hex2(c[0]) + " " + Hex2(c[1]) + " " +
                                     Hex2(c[2]) + " " + Hex2(c[3]) + ")");
            const std::uint32_t len = Get32(c + 4);
            const bool isTrack = std::memcmp(c, "MTrk", 4) == 0;
            const std::uint64_t data = pos + 8;
            if (isTrack && len == kRecordingMark) { // still being written: the rest of the file
                AddTrack(data, Src_.Size, true);
                break;
            }
            if (len > Src_.Size - data)
                Damaged(pos, std::string(isTrack ? "track" : "chunk") + " claims " + std::to_string(len) +
                                 " bytes but only " + std::to_string(Src_.Size - data) + " follow");
            if (isTrack)
                AddTrack(data, data + len, false);
            pos = data + len; // other chunks are skipped
        }
        const std::size_t bufSize =
            std::clamp<std::size_t>((1u << 20) / std::max<std::size_t>(Tracks_.size(), 1), 256, 65536);
        for (TTrack &t : Tracks_)
            t.Buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bufSize, t.End - t.Begin + 1)));
    }

    void AddTrack(std::uint64_t begin, std::uint64_t end, bool recording) {
        TTrack t;
        t.Begin = t.Pos = begin;
        t.End = end;
        t.Recording = recording;
        t.Source = DefaultSource_;
        t.Index = Tracks_.size();
        Tracks_.push_back(std::move(t));
    }

    static unsigned Get16(const std::uint8_t *p) { return unsigned{p[0]} << 8 | p[1]; }

    std::uint8_t Byte(TTrack &t) {
        if (t.Pos >= t.End)
            throw TEndOfTrack{};
        if (t.Pos < t.BufAt || t.Pos >= t.BufAt + t.BufLen) {
            t.BufAt = t.Pos;
            t.BufLen =
                Src_.ReadAt(t.Pos, t.Buf.data(),
                            static_cast<std::size_t>(std::min<std::uint64_t>(t.Buf.size(), t.End - t.Pos)));
            if (t.BufLen == 0)
                throw TEndOfTrack{};
        }
        return t.Buf[static_cast<std::size_t>(t.Pos++ - t.BufAt)];
    }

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
        if (!t.Recording)
            Damaged(at, "event runs past the end of its track (track ends at byte " + std::to_string(t.End) +
                            ")");
        t.Done = true; // a recording cut short: what was not written is lost
    }

    // Microseconds, at most those of 0xFFFFFFFF ms.
    std::uint64_t TimeOf(std::uint64_t tick) const {
        constexpr std::uint64_t kMaxUs = 4294967295ull * 1000;
        if (TicksPerSecond_ > 0) {
            const double us = static_cast<double>(tick) * 1e6 / TicksPerSecond_;
            return us >= static_cast<double>(kMaxUs) ? kMaxUs : static_cast<std::uint64_t>(us);
        }
        const unsigned __int128 us =
            TempoUs_ + static_cast<unsigned __int128>(tick - TempoTick_) * Tempo_ / Division_;
        return us >= kMaxUs ? kMaxUs : static_cast<std::uint64_t>(us);
    }

    void SetTempo(std::uint64_t tick, std::uint32_t tempo) {
        TempoUs_ += static_cast<unsigned __int128>(tick - TempoTick_) * Tempo_ / Division_;
        TempoTick_ = tick;
        Tempo_ = tempo;
    }

    void Deliver(TTrack &t, TMyMidiEvent &&e) {
        e.SetTimeUs(NowUs_);
        Sink_(TCaptureEvent{t.Source, Now_, std::move(e), NowUs_, t.EventAt});
    }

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
        bool &open = t.SysexOpen[t.Source];
        open = true;
        std::unique_ptr<TMidiStreamSplitter> rest;
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint8_t b = Byte(t);
            if (rest) {
                rest->Feed(&b, 1, Now_);
                continue;
            }
            if (b < 0x80 || b == 0xF7) {
                if (piece.size() == kSysexPieceSize)
                    DeliverPiece(t, piece);
                piece.push_back(b);
                if (b == 0xF7) {
                    open = false;
                    DeliverPiece(t, piece);
                }
                if (open || i + 1 == length)
                    continue;
            } else if (b >= 0xF8) {
                if (!IsDroppedRealtime(b))
                    Deliver(t, TMyMidiEvent::Short(b));
                continue;
            } else {
                DeliverPiece(t, piece);
                open = false;
            }
            rest = std::make_unique<TMidiStreamSplitter>([&](TMyMidiEvent &&e) { Deliver(t, std::move(e)); });
            if (b != 0xF7)
                rest->Feed(&b, 1, Now_);
        }
        if (rest)
            rest->Finish();
        else
            DeliverPiece(t, piece);
    }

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
        t.Pos += length - keep;
        if (type == 0x2F) {
            t.Done = true;
        } else if (type == 0x51 && length == 3) {
            SetTempo(t.Tick, std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2]);
        } else if (type == 0x06 && length == keep) {
            TMyMidiEvent gap;
            if (ParseGapText(std::string(reinterpret_cast<const char *>(data), keep), gap))
                Deliver(t, std::move(gap));
        } else if ((type == 0x03 || type == 0x09) && length == 2) {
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
        if (length > t.End - t.Pos) {
            if (t.Recording)
                throw TEndOfTrack{};
            Damaged(t.EventAt, std::string(what) + " of " + std::to_string(length) +
                                   " bytes runs past the end of its track (track ends at byte " +
                                   std::to_string(t.End) + ")");
        }
    }

    void Step(TTrack &t) {
        const std::uint64_t start = t.Pos;
        NowUs_ = TimeOf(t.Tick);
        Now_ = static_cast<std::uint32_t>(NowUs_ / 1000);
        try {
            std::uint8_t s = Byte(t);
            std::uint8_t d1;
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
            const std::uint64_t at = t.Pos - 1;
            if (d1 >= 0x80)
                Damaged(at, "status byte " + Hex2(d1) + " inside a channel message");
            std::uint8_t d2 = 0;
            if (DataBytesOf(s) == 2) {
                d2 = Byte(t);
                if (d2 >= 0x80)
                    Damaged(t.Pos - 1, "status byte " + Hex2(d2) + " inside a channel message");
            }
            t.SysexOpen[t.Source] = false;
            Deliver(t, TMyMidiEvent::Short(s, d1, d2));
        } catch (const TEndOfTrack &) {
            Cut(t, t.EventAt);
        }
    }

    bool PeekData(TTrack &t) {
        const std::uint64_t at = t.Pos;
        const bool data = Byte(t) < 0x80;
        t.Pos = at;
        return data;
    }

    TByteSource &Src_;
    int DefaultSource_;
    const TCaptureSink &Sink_;
    std::vector<TTrack> Tracks_;
    unsigned Division_ = kDivision;
    double TicksPerSecond_ = 0; // SMPTE timing when > 0
    std::uint64_t TempoTick_ = 0;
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
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
            throw ESmfError(12, "SMPTE division with " + std::to_string(fps) + " frames per second and " +
                                    std::to_string(perFrame) + " ticks per frame");
    } else if (division == 0) {
        throw ESmfError(12, "division is 0 ticks per quarter note");
    }
}

void ReadSmf(const std::uint8_t *bytes, std::size_t n, int defaultSource, const TCaptureSink &sink) {
    TMemorySource src(bytes, n);
    TReader(src, defaultSource, sink).Run();
}

void ReadSmfFile(const std::string &path, int defaultSource, const TCaptureSink &sink) {
    TFileSource src(path);
    TReader(src, defaultSource, sink).Run();
}

void ReadSmfFd(int fd, const std::string &name, int defaultSource, const TCaptureSink &sink) {
    TFileSource src(fd, name);
    TReader(src, defaultSource, sink).Run();
}

// ---- writing ----

namespace {

// A capture's lock is taken on an open file, but the finished form replaces a name: the name must
// still hold the locked file, or another file took its place (another finisher's, a new recording's).
bool NameHoldsFile(const std::string &path, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// The rename is in the folder's entries: only once they are on the disk does a crash no longer
// bring the recording back, or lose the capture altogether.
void SyncFolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot sync the folder", folder));
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL; // a file system that cannot sync folders
    const int err = errno;
    ::close(fd);
    errno = err;
    if (!synced)
        throw std::runtime_error(SystemError("cannot sync the folder", folder));
}

bool IsRecordingFormFd(int fd) {
    std::uint8_t head[kTrackLengthAt + 4];
    return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && IsSmf(head, 4) &&
           std::memcmp(head + 14, "MTrk", 4) == 0 && Get32(head + kTrackLengthAt) == kRecordingMark;
}

// Thrown by RewriteFinal when the name no longer holds the locked file.
struct ENameMoved {};

// Writes the final form of a capture (format 1, a track "nm" then a track "pc", every event of the
// file in its own input's track) into "<path>.finishing", syncs it, renames it over path and syncs
// the folder. The file at path may be in either form. With lockedFd (the capture, opened for reading
// and locked) the events are read from it, and the rename happens only while path still names it
// (else ENameMoved, nothing replaced). Returns the number of events written.
std::uint64_t RewriteFinal(const std::string &path, int lockedFd = -1, const std::string &note = {}) {
    const std::string part = path + ".finishing";
    int out = -1;
    std::uint64_t count = 0;
    try {
        out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0)
            throw std::runtime_error(SystemError("cannot create", part));
        std::vector<std::uint8_t> buf;
        PutHeader(buf, 2);
        std::uint64_t written = 0;
        const auto put = [&] {
            WriteFd(out, buf.data(), buf.size(), part);
            written += buf.size();
            buf.clear();
        };
        for (const int source : {1, 0}) {
            buf.insert(buf.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
            put();
            const std::uint64_t begin = written;
            TEncoder track{buf};
            if (source == 1 && !note.empty()) // a text event every reader passes over
                track.Meta(0, 0x01, reinterpret_cast<const std::uint8_t *>(note.data()), note.size());
            track.Meta(0, 0x03, source ? "nm" : "pc");
            if (source == 1)
                track.Meta(0, 0x51, kTempo, 3);
            const TCaptureSink add = [&](TCaptureEvent &&e) {
                if (e.SourceIndex != source || !TEncoder::Writable(e.Event))
                    return;
                track.Event(source, e.TimeUs, e.Event);
                ++count;
                if (buf.size() >= kPendingLimit)
                    put();
            };
            if (lockedFd >= 0)
                ReadSmfFd(lockedFd, path, 1, add);
            else
                ReadSmfFile(path, 1, add);
            track.Meta(track.LastUs, 0x2F, nullptr, 0);
            put();
            if (written - begin > 0xFFFFFFFEu)
                throw std::runtime_error("capture " + path + " is too large for a MIDI file track");
            PatchLength(out, begin - 4, static_cast<std::uint32_t>(written - begin), part);
        }
        if (::fsync(out) != 0)
            throw std::runtime_error(SystemError("cannot write", part));
        const int closed = ::close(out);
        out = -1;
        if (closed != 0)
            throw std::runtime_error(SystemError("cannot write", part));
        if (lockedFd >= 0 && !NameHoldsFile(path, lockedFd))
            throw ENameMoved{};
        if (::rename(part.c_str(), path.c_str()) != 0)
            throw std::runtime_error(SystemError("cannot replace", path));
    } catch (...) {
        if (out >= 0)
            ::close(out);
        ::unlink(part.c_str());
        throw;
    }
    SyncFolderOf(path);
    return count;
}

} // namespace

TCaptureWriter::~TCaptureWriter() {
    try {
        Finish();
    } catch (...) {
    }
}

void TCaptureWriter::Open(const std::string &path) {
    Finish();
    // The lock comes before the file is emptied: a capture another writer holds stays whole.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot create", path));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot record into " + path + ": it is being recorded by another program");
    }
    if (::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        throw std::runtime_error(SystemError("cannot create", path));
    }
    Fd_ = fd;
    Path_ = path;
    Pending_.clear();
    Written_ = 0;
    LastUs_ = 0;
    for (int i = 0; i < 2; ++i) {
        Held_[i].clear();
        Watermark_[i] = 0;
        Late_[i] = false;
    }
    NewestUs_ = 0;
    Seq_ = 0;
    Source_ = -1;
    SysexOpen_[0] = SysexOpen_[1] = false;
    Count_ = 0;
    PutHeader(Pending_, 1);
    Pending_.insert(Pending_.end(), {'M', 'T', 'r', 'k'});
    Put32(Pending_, kRecordingMark);
    TEncoder enc{Pending_};
    enc.Meta(0, 0x03, "nm+pc recording");
    enc.Meta(0, 0x51, kTempo, 3);
    try {
        Flush();
    } catch (...) {
        ::close(Fd_);
        Fd_ = -1;
        throw;
    }
}

void TCaptureWriter::Add(int sourceIndex, std::uint32_t timeMs, const TMyMidiEvent &e) {
    AddUs(sourceIndex, std::uint64_t{timeMs} * 1000, e);
}

void TCaptureWriter::AddUs(int sourceIndex, std::uint64_t timeUs, const TMyMidiEvent &e) {
    if (Fd_ < 0)
        throw std::logic_error("capture is not open");
    if (sourceIndex != 0 && sourceIndex != 1)
        throw std::invalid_argument("source index must be 0 or 1");
    if (!TEncoder::Writable(e))
        return;
    // Each input's own events in the order taken; the two are merged by time when written.
    Held_[sourceIndex].push_back(THeld{sourceIndex, timeUs, Seq_++, e});
    Watermark_[sourceIndex] = std::max(Watermark_[sourceIndex], timeUs);
    NewestUs_ = std::max(NewestUs_, timeUs);
    ++Count_;
    Settle(NewestUs_, false);
    if (Pending_.size() >= kPendingLimit)
        FlushSettled();
}

void TCaptureWriter::SetDrainedUpTo(int sourceIndex, std::uint64_t us) {
    if (sourceIndex != 0 && sourceIndex != 1)
        throw std::invalid_argument("source index must be 0 or 1");
    Watermark_[sourceIndex] = std::max(Watermark_[sourceIndex], us);
}

void TCaptureWriter::Settle(std::uint64_t nowUs, bool all) {
    const std::uint64_t heldUpTo = nowUs > kHoldUs ? nowUs - kHoldUs : 0;
    for (;;) {
        const bool some[2] = {!Held_[0].empty(), !Held_[1].empty()};
        if (!some[0] && !some[1])
            return;
        // The earlier head; on equal times the one taken first.
        int s = some[1] ? 1 : 0;
        if (some[0] && some[1]) {
            const THeld &a = Held_[0].front(), &b = Held_[1].front();
            s = a.Us != b.Us ? (a.Us < b.Us ? 0 : 1) : (a.Seq < b.Seq ? 0 : 1);
        }
        const THeld &h = Held_[s].front();
        // Safe when the other input holds a later event (its own come in order) or has told that
        // nothing earlier can come; otherwise it waits, but not for ever.
        const int o = 1 - s;
        if (!all && !some[o] && h.Us > Watermark_[o] && h.Us > heldUpTo)
            return;
        TEncoder enc{Pending_, LastUs_, {SysexOpen_[0], SysexOpen_[1]}};
        if (h.Source != Source_) {
            enc.Meta(std::max(h.Us, LastUs_), 0x09, h.Source ? "nm" : "pc");
            Source_ = h.Source;
        }
        // Behind what is written already: written in its input's order at the time written, and
        // marked, never moved silently.
        if (h.Us < enc.LastUs) {
            if (!Late_[s])
                enc.Event(s, enc.LastUs, TMyMidiEvent::Gap(TGapKind::Late, 0, enc.LastUs - h.Us));
            Late_[s] = true;
        } else {
            Late_[s] = false;
        }
        enc.Event(h.Source, h.Us, h.Event);
        LastUs_ = enc.LastUs;
        SysexOpen_[0] = enc.SysexOpen[0];
        SysexOpen_[1] = enc.SysexOpen[1];
        Held_[s].pop_front();
    }
}

void TCaptureWriter::WriteAll(const std::uint8_t *p, std::size_t n) {
    WriteFd(Fd_, p, n, Path_);
}

void TCaptureWriter::Flush() {
    if (Fd_ < 0)
        return;
    Settle(NewestUs_, true);
    FlushSettled();
}

void TCaptureWriter::FlushSettled(std::uint64_t nowUs) {
    if (Fd_ < 0)
        return;
    Settle(std::max(nowUs, NewestUs_), false);
    FlushSettled();
}

void TCaptureWriter::FlushSettled() {
    if (Fd_ < 0 || Pending_.empty())
        return;
    std::size_t done = 0;
    try {
        while (done < Pending_.size()) {
            const ssize_t w = ::write(Fd_, Pending_.data() + done, Pending_.size() - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error(SystemError("cannot write", Path_));
            }
            done += static_cast<std::size_t>(w);
        }
    } catch (...) {
        Pending_.erase(Pending_.begin(), Pending_.begin() + static_cast<std::ptrdiff_t>(done));
        Written_ += done;
        throw;
    }
    Written_ += done;
    Pending_.clear();
}

void TCaptureWriter::Finish(const std::string &note) {
    if (Fd_ < 0)
        return;
    try {
        // First the recording itself is made whole, so that it stands on its own if what follows fails.
        Settle(NewestUs_, true);
        TEncoder enc{Pending_, LastUs_};
        enc.Meta(LastUs_, 0x2F, nullptr, 0);
        Flush();
        PatchLength(Fd_, kTrackLengthAt,
                    static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(Written_ - kTrackLengthAt - 4, kRecordingMark - 1)),
                    Path_);
        RewriteFinal(Path_, -1, note); // the lock is held until the final form has replaced the recording
    } catch (...) {
        ::close(Fd_);
        Fd_ = -1;
        Pending_.clear();
        throw;
    }
    ::close(Fd_);
    Fd_ = -1;
}

bool IsRecordingForm(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot open", path));
    const bool recording = IsRecordingFormFd(fd);
    ::close(fd);
    return recording;
}

bool FinishCapture(const std::string &path, std::uint64_t *events) {
    // The name is opened again when another file takes its place meanwhile; a place that keeps
    // changing is given up on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error(SystemError("cannot open", path));
        struct TCloser {
            int Fd;
            ~TCloser() { ::close(Fd); }
        } closer{fd};
        // A writer holds this lock while it records: its capture is not finished behind its back.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw ECaptureBusy(path + " is being recorded by another program");
        if (!NameHoldsFile(path, fd))
            continue;
        if (!IsRecordingFormFd(fd))
            return false;
        try {
            const std::uint64_t count = RewriteFinal(path, fd);
            if (events)
                *events = count;
            return true;
        } catch (const ENameMoved &) {
        }
    }
    throw std::runtime_error("cannot finish " + path + ": another file keeps taking its place");
}
