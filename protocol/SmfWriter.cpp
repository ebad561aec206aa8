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
    Out_.clear();
    for (TInput &in : In_)
        in = {};
    Count_ = 0;
    PutHeader(Out_, 1);
    Out_.insert(Out_.end(), {'M', 'T', 'r', 'k'});
    Put32(Out_, kRecordingMark);
    TEncoder enc{Out_};
    enc.Meta(0, 0x03, kBlockFormName);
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
    // Encoded as its input's track of the final form will hold it: the block is a piece of it.
    TInput &in = In_[sourceIndex];
    const std::size_t before = in.Block.size();
    TEncoder enc{in.Block, in.LastUs};
    enc.SysexOpen[sourceIndex] = in.SysexOpen;
    enc.Event(sourceIndex, timeUs, e);
    // The final form's reader gives a sysex event longer than a piece back as more events.
    const std::uint64_t longer =
        e.StatusByte == 0xF0 && !e.IsGap() ? (e.SysexBytes.size() - 1) / kSysexPieceSize * 6 : 0;
    const std::uint64_t bytes = in.Block.size() - before + longer;
    if (in.TrackBytes + bytes > Limit_) {
        in.Block.resize(before);
        throw ECaptureFull("capture " + Path_ + " is full: its " + (sourceIndex ? "nm" : "pc") +
                           " track would pass the largest a MIDI file holds");
    }
    in.TrackBytes += bytes;
    in.LastUs = enc.LastUs;
    in.SysexOpen = enc.SysexOpen[sourceIndex];
    ++Count_;
    if (in.Block.size() >= kPendingLimit)
        Flush();
}

void TCaptureWriter::SealBlocks() {
    for (const int source : {1, 0}) {
        std::vector<std::uint8_t> &block = In_[source].Block;
        if (block.empty())
            continue;
        std::uint8_t head[4 + kBlockHeaderData] = {0x00, 0xFF, 0x7F, kBlockHeaderData};
        std::copy(std::begin(kBlockTag), std::end(kBlockTag), head + 4);
        head[7] = static_cast<std::uint8_t>(source);
        smf::Put32(head + 8, static_cast<std::uint32_t>(block.size()));
        Out_.insert(Out_.end(), std::begin(head), std::end(head));
        Out_.insert(Out_.end(), block.begin(), block.end());
        block.clear();
    }
}

void TCaptureWriter::Flush() {
    if (Fd_ < 0)
        return;
    SealBlocks();
    std::size_t done = 0;
    try {
        while (done < Out_.size()) {
            const ssize_t w = ::write(Fd_, Out_.data() + done, Out_.size() - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error(SystemError("cannot write", Path_));
            }
            done += static_cast<std::size_t>(w);
        }
    } catch (...) {
        // What was written stays written; the rest of the block goes on from there next time.
        Out_.erase(Out_.begin(), Out_.begin() + static_cast<std::ptrdiff_t>(done));
        throw;
    }
    Out_.clear();
}

void TCaptureWriter::Finish(const std::string &note) {
    if (Fd_ < 0)
        return;
    try {
        Flush();
        // The lock is held until the final form has replaced the recording.
        TCaptureFinisher(Path_).ReplaceOwnRecording(note);
    } catch (...) {
        ::close(Fd_);
        Fd_ = -1;
        Out_.clear();
        throw;
    }
    ::close(Fd_);
    Fd_ = -1;
}
