// SPDX-License-Identifier: GPL-3.0-or-later
// Writing captures: the recording form while recording, and the final form (see Smf.h).
#include "Smf.h"

#include "CaptureFinisher.h"
#include "MidiStream.h"
#include "SmfLayout.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace smf;

namespace {

constexpr std::size_t kPendingLimit = 64 * 1024;
constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF; // largest variable-length number

void Put16(std::vector<std::uint8_t> &o, unsigned v) {
    o.push_back(static_cast<std::uint8_t>(v >> 8));
    o.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t> &o, std::uint32_t v) {
    std::uint8_t b[4];
    smf::Put32(b, v);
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
    smf::Put32(b, length);
    if (::pwrite(fd, b, 4, static_cast<off_t>(at)) != 4)
        throw std::runtime_error(SystemError("cannot write", path));
}

} // namespace

std::uint64_t WriteFinalCapture(int out, const std::string &outName, const std::string &path, int fd,
                                const std::string &note) {
    std::uint64_t count = 0;
    std::vector<std::uint8_t> buf;
    PutHeader(buf, 2);
    std::uint64_t written = 0;
    const auto put = [&] {
        WriteFd(out, buf.data(), buf.size(), outName);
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
        if (fd >= 0)
            ReadSmfFd(fd, path, 1, add);
        else
            ReadSmfFile(path, 1, add);
        track.Meta(track.LastUs, 0x2F, nullptr, 0);
        put();
        if (written - begin > 0xFFFFFFFEu)
            throw std::runtime_error("capture " + path + " is too large for a MIDI file track");
        PatchLength(out, begin - 4, static_cast<std::uint32_t>(written - begin), outName);
    }
    return count;
}

TCaptureWriter::TCaptureWriter()
    : Write_([this](int source, std::uint64_t us, const TMyMidiEvent &e) { Encode(source, us, e); }) {}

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
    Merge_.Clear();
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
    Merge_.Add(sourceIndex, timeUs, e);
    ++Count_;
    Merge_.Release(Merge_.NewestUs(), false, Write_);
    if (Pending_.size() >= kPendingLimit)
        FlushSettled();
}

void TCaptureWriter::SetDrainedUpTo(int sourceIndex, std::uint64_t us) {
    Merge_.SetDrainedUpTo(sourceIndex, us);
}

void TCaptureWriter::Encode(int source, std::uint64_t us, const TMyMidiEvent &e) {
    TEncoder enc{Pending_, LastUs_, {SysexOpen_[0], SysexOpen_[1]}};
    if (source != Source_) {
        enc.Meta(std::max(us, LastUs_), 0x09, source ? "nm" : "pc");
        Source_ = source;
    }
    enc.Event(source, us, e);
    LastUs_ = enc.LastUs;
    SysexOpen_[0] = enc.SysexOpen[0];
    SysexOpen_[1] = enc.SysexOpen[1];
}

void TCaptureWriter::Flush() {
    if (Fd_ < 0)
        return;
    Merge_.Release(Merge_.NewestUs(), true, Write_);
    FlushSettled();
}

void TCaptureWriter::FlushSettled(std::uint64_t nowUs) {
    if (Fd_ < 0)
        return;
    Merge_.Release(std::max(nowUs, Merge_.NewestUs()), false, Write_);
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
        Merge_.Release(Merge_.NewestUs(), true, Write_);
        TEncoder enc{Pending_, LastUs_};
        enc.Meta(LastUs_, 0x2F, nullptr, 0);
        Flush();
        PatchLength(Fd_, kTrackLengthAt,
                    static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(Written_ - kTrackLengthAt - 4, kRecordingMark - 1)),
                    Path_);
        // The lock is held until the final form has replaced the recording.
        TCaptureFinisher(Path_).ReplaceOwnRecording(note);
    } catch (...) {
        ::close(Fd_);
        Fd_ = -1;
        Pending_.clear();
        throw;
    }
    ::close(Fd_);
    Fd_ = -1;
}
