// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureReader.h"

#include "HexText.h"
#include "MidiStream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::uint64_t kMaxStreamSmf = std::uint64_t{1} << 30; // a MIDI file copied from a stream

bool EndsWithNoCase(const std::string &s, const char *suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

bool NamedSmf(const std::string &name) {
    return EndsWithNoCase(name, ".mid") || EndsWithNoCase(name, ".midi");
}

[[noreturn]] void SystemFailure() {
    throw std::runtime_error(std::strerror(errno));
}

// What the first line says so far: 1 hex text (it ended, holding only hex digits and blanks), 0 raw
// bytes, -1 not known yet (no line end so far).
int FirstLineVerdict(const std::uint8_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(p[i]);
        if (c == '\n')
            return 1;
        if (!IsSpace(c) && HexValue(c) < 0)
            return 0;
    }
    return -1;
}

std::size_t PreadSome(int fd, std::uint8_t *buf, std::size_t n, std::uint64_t at) {
    for (;;) {
        const ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(at));
        if (r >= 0)
            return static_cast<std::size_t>(r);
        if (errno != EINTR)
            SystemFailure();
    }
}

// A file in TMPDIR (or /tmp) that has no name, so that nothing is left behind however the program
// ends; where the file system cannot make one, a named file removed at once.
int UnnamedTemporaryFile() {
    const char *env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string path = dir + "/korvane-capture-XXXXXX";
        if ((fd = ::mkostemp(path.data(), O_CLOEXEC)) >= 0)
            ::unlink(path.c_str());
    }
    if (fd < 0)
        throw std::runtime_error(std::string("cannot create a temporary file: ") + std::strerror(errno));
    return fd;
}

void WriteAll(int fd, const std::uint8_t *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("cannot write a temporary file: ") + std::strerror(errno));
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

} // namespace

TCaptureKind CaptureKindOfFile(const std::string &name, const std::uint8_t *start, std::size_t n) {
    if (IsSmf(start, n) || NamedSmf(name))
        return TCaptureKind::Smf;
    if (EndsWithNoCase(name, ".syx"))
        return TCaptureKind::Raw;
    return FirstLineVerdict(start, n) == 0 ? TCaptureKind::Raw : TCaptureKind::Hex;
}

TCaptureReader::TCaptureReader(const std::string &name, TCaptureOptions options)
    : Name_(name), Shown_(name == "-" ? "standard input" : name), Options_(std::move(options)) {
    if (name == "-") {
        Fd_ = 0;
    } else if ((Fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        SystemFailure();
    }
    struct stat st {};
    if (::fstat(Fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        Regular_ = true;
        Size_ = static_cast<std::uint64_t>(st.st_size);
    }
}

TCaptureReader::~TCaptureReader() {
    if (Name_ != "-")
        ::close(Fd_);
}

void TCaptureReader::Report(double share) const {
    if (Options_.Progress)
        Options_.Progress(std::clamp(share, 0.0, 1.0));
}

std::size_t TCaptureReader::ReadSome(std::uint8_t *buf, std::size_t n) {
    // Only a live source can make a read wait; a zero-timeout poll tells whether this one would.
    if (!Regular_ && Options_.BeforeWait) {
        pollfd p{Fd_, POLLIN, 0};
        int r;
        while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
        }
        if (r == 0)
            Options_.BeforeWait();
    }
    for (;;) {
        if (Options_.Interrupted && Options_.Interrupted())
            return 0;
        const ssize_t r = ::read(Fd_, buf, n);
        if (r >= 0)
            return static_cast<std::size_t>(r);
        if (errno != EINTR)
            SystemFailure();
    }
}

TCaptureKind TCaptureReader::Read(const TCaptureSink &events, const TByteSink &bytes) {
    std::vector<std::uint8_t> start(kChunk);
    std::size_t n = 0;
    if (Name_ != "-" && Regular_) {
        if (Size_ == 0)
            throw EEmptyCaptureError("the file is empty");
        // The kind is read in place, so the reading below starts at the first byte again.
        n = PreadSome(Fd_, start.data(), start.size(), 0);
        TCaptureKind kind = CaptureKindOfFile(Name_, start.data(), n);
        for (std::uint64_t at = n; kind == TCaptureKind::Hex && FirstLineVerdict(start.data(), n) < 0;) {
            if ((n = PreadSome(Fd_, start.data(), start.size(), at)) == 0)
                break;
            at += n;
            if (FirstLineVerdict(start.data(), n) == 0)
                kind = TCaptureKind::Raw;
        }
        if (kind == TCaptureKind::Smf) {
            // An SMF is read track by track, so bytes read say little; an event takes about five
            // bytes, which gives a fair estimate of the share done.
            const double expected = std::max<double>(1, static_cast<double>(Size_) / 5.0);
            std::uint64_t count = 0;
            ReadSmfFd(Fd_, Shown_, Options_.DefaultSource, [&](TCaptureEvent &&e) {
                if ((++count & 1023) == 0)
                    Report(std::min(0.99, static_cast<double>(count) / expected));
                events(std::move(e));
            });
            Report(1);
            return kind;
        }
        ReadBytes(kind, nullptr, 0, bytes);
        return kind;
    }

    const TCaptureKind kind = KindOfStream(start.data(), n);
    if (kind == TCaptureKind::Smf)
        ReadStreamSmf(start.data(), n, events);
    else
        ReadBytes(kind, start.data(), n, bytes);
    return kind;
}

// Reads the start of a stream: enough to tell "MThd", and no more than the source has sent.
TCaptureKind TCaptureReader::KindOfStream(std::uint8_t *start, std::size_t &n) {
    n = 0;
    for (;;) {
        const std::size_t r = ReadSome(start + n, kChunk - n);
        n += r;
        if (r == 0 || n >= 4 || std::memcmp(start, "MThd", n) != 0)
            break;
    }
    const bool named = Name_ != "-";
    if (IsSmf(start, n) || (named && NamedSmf(Name_)))
        return TCaptureKind::Smf;
    if (named && EndsWithNoCase(Name_, ".syx"))
        return TCaptureKind::Raw;
    return Options_.StreamIsHex ? TCaptureKind::Hex : TCaptureKind::Raw;
}

// The SMF reader reads tracks side by side, so a stream is first copied into an unnamed file. Its
// header is checked before anything is copied, so that a stream that is no MIDI file fails at once,
// and the copy is bounded, so that an endless stream cannot fill the disk.
void TCaptureReader::ReadStreamSmf(std::uint8_t *start, std::size_t n, const TCaptureSink &events) {
    for (std::size_t r = 1; n < kSmfHeaderBytes && r > 0; n += r)
        r = ReadSome(start + n, kChunk - n);
    CheckSmfHeader(start, n);
    const int fd = UnnamedTemporaryFile();
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    WriteAll(fd, start, n);
    std::vector<std::uint8_t> buf(kChunk);
    std::uint64_t copied = n;
    while (const std::size_t r = ReadSome(buf.data(), buf.size())) {
        if ((copied += r) > kMaxStreamSmf)
            throw ECaptureError(
                "a MIDI file in a stream may hold at most 1 GiB (give a larger one as a file)");
        WriteAll(fd, buf.data(), r);
    }
    ReadSmfFd(fd, Shown_, Options_.DefaultSource, events);
}

void TCaptureReader::ReadBytes(TCaptureKind kind, const std::uint8_t *start, std::size_t n,
                               const TByteSink &bytes) {
    THexText text;
    std::vector<std::uint8_t> decoded;
    const auto now = [&] { return Options_.Now ? Options_.Now() : std::uint64_t{0}; };
    const auto deliver = [&](const std::uint8_t *p, std::size_t k) {
        const std::uint64_t t = now();
        if (kind == TCaptureKind::Raw) {
            bytes(p, k, t);
            return;
        }
        decoded.clear();
        const bool good = text.Feed(reinterpret_cast<const char *>(p), k, decoded);
        if (!decoded.empty())
            bytes(decoded.data(), decoded.size(), t); // the bytes before a bad token still count
        if (!good)
            throw EHexTextError(text.Error());
    };
    if (n > 0)
        deliver(start, n);
    std::vector<std::uint8_t> buf(kChunk);
    std::uint64_t done = n;
    while (const std::size_t r = ReadSome(buf.data(), buf.size())) {
        deliver(buf.data(), r);
        done += r;
        if (Regular_)
            Report(Size_ ? static_cast<double>(done) / static_cast<double>(Size_) : 1.0);
    }
    if (kind == TCaptureKind::Hex) {
        decoded.clear();
        const bool good = text.Finish(decoded);
        if (!decoded.empty())
            bytes(decoded.data(), decoded.size(), now());
        if (!good)
            throw EHexTextError(text.Error());
    }
    Report(1);
}

TCaptureKind ReadCapture(const std::string &name, const TCaptureOptions &options, const TCaptureSink &sink) {
    TCaptureReader reader(name, options);
    const int source = options.DefaultSource ? 1 : 0;
    TMidiStreamSplitter split([&](TMyMidiEvent &&e) {
        const std::uint32_t ms = e.TimeStampMs;
        const std::uint64_t us = e.TimeStampUs;
        sink(TCaptureEvent{source, ms, std::move(e), us, split.LastStart()});
    });
    const TCaptureKind kind = reader.Read(sink, [&](const std::uint8_t *p, std::size_t n, std::uint64_t timeUs) {
        split.Feed(p, n, static_cast<std::uint32_t>(timeUs / 1000));
    });
    split.Finish();
    return kind;
}

void ReadCaptureFile(const std::string &path, int defaultSource, const TCaptureSink &sink,
                     const std::function<void(double)> &progress) {
    TCaptureOptions options;
    options.DefaultSource = defaultSource;
    options.Progress = progress;
    ReadCapture(path, options, sink);
}
