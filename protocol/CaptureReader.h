// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Captures as the window's Open capture, korvane-decode and korvane-play read them: one rule for
// what an input is, one reader for every kind, so the same file means the same in all three.
//
// The rule, first match wins:
//  1. bytes that start with "MThd" are a Standard MIDI File;
//  2. a file named *.mid or *.midi must be one: anything else is refused with the SMF reader's
//     ENotSmfError, "not a Standard MIDI File (it does not begin with MThd)";
//  3. a file named *.syx is raw MIDI bytes;
//  4. another regular file is hexadecimal text when its first line holds only hex digits and
//     blanks, else raw MIDI bytes;
//  5. standard input and what is not a regular file (a pipe, a device) is raw MIDI bytes, or
//     hexadecimal text when the caller says so (korvane-decode --hex).
// An empty regular file is refused: "the file is empty". A live source is read as it comes: the
// reader never waits for more bytes than were sent, except for the first four while they could
// still be "MThd". A MIDI file on a stream is read whole before its events come: its header is
// checked first, and it may hold at most 1 GiB.

#include "Smf.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

enum class TCaptureKind { Smf, Raw, Hex };

// A capture that cannot be read as what it is. what() never names the file: callers do.
class ECaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A bad token in hex text: "line L, column C: not a hexadecimal byte: '...'" (non-printable
// characters of the token escaped). The bytes before it have been delivered.
class EHexTextError : public ECaptureError {
public:
    using ECaptureError::ECaptureError;
};
// An empty regular file: "the file is empty".
class EEmptyCaptureError : public ECaptureError {
public:
    using ECaptureError::ECaptureError;
};

// Rules 1 to 4 for a regular file: name is its name, start its first bytes (all of them, or at
// least through the end of the first line; fewer decide as if the file ended there).
TCaptureKind CaptureKindOfFile(const std::string &name, const std::uint8_t *start, std::size_t n);

struct TCaptureOptions {
    int DefaultSource = 1;    // side of raw bytes, hex text and SMF tracks without a side's name
    bool StreamIsHex = false; // rule 5: standard input and pipes hold hex text
    // The time in microseconds given to raw bytes and hex text as they are read; none: 0.
    std::function<std::uint64_t()> Now;
    // Called before a read that would wait for a live source: the place to show what was decoded.
    std::function<void()> BeforeWait;
    // Asked before each read and when a signal broke one off: true ends the input there, as if
    // it had ended (a live source stopped by the user).
    std::function<bool()> Interrupted;
    // The share of a regular file read so far (0..1), now and then.
    std::function<void(double)> Progress;
};

// One capture input: a named file, or "-" for standard input.
class TCaptureReader {
public:
    using TByteSink = std::function<void(const std::uint8_t *bytes, std::size_t n, std::uint64_t timeUs)>;

    // Opens the input. Throws std::runtime_error with the system's reason.
    TCaptureReader(const std::string &name, TCaptureOptions options);
    ~TCaptureReader();
    TCaptureReader(const TCaptureReader &) = delete;
    TCaptureReader &operator=(const TCaptureReader &) = delete;

    // "standard input" for "-", else the name.
    const std::string &Name() const { return Shown_; }
    // A regular file (also as standard input): its bytes are all there, so the time they are read
    // at says nothing about them.
    bool RegularFile() const { return Regular_; }

    // Reads the input to its end and tells what it was. An SMF gives its events to events; raw
    // bytes (hex text turned into its bytes) go to bytes in the pieces they arrive in, for the
    // caller's stream splitter, so that several inputs can form one stream. Throws ESmfError,
    // EHexTextError, EEmptyCaptureError, or std::runtime_error when reading fails; exceptions of
    // the sinks pass through.
    TCaptureKind Read(const TCaptureSink &events, const TByteSink &bytes);

private:
    TCaptureKind KindOfStream(std::uint8_t *start, std::size_t &n);
    void ReadStreamSmf(std::uint8_t *start, std::size_t n, const TCaptureSink &events);
    void ReadBytes(TCaptureKind kind, const std::uint8_t *start, std::size_t n, const TByteSink &bytes);
    std::size_t ReadSome(std::uint8_t *buf, std::size_t n);
    void Report(double share) const;

    std::string Name_, Shown_;
    TCaptureOptions Options_;
    int Fd_ = -1;
    bool Regular_ = false;
    std::uint64_t Size_ = 0;
};

// Reads a capture as the events the inputs would deliver: SMF events with their sources and
// times; raw bytes and hex text split like a MIDI receiver, all from options.DefaultSource at the
// time options.Now gives. Throws as TCaptureReader does (also when the file cannot be opened).
TCaptureKind ReadCapture(const std::string &name, const TCaptureOptions &options, const TCaptureSink &sink);

// The window's form: a file, events at time 0 (raw and hex), progress now and then.
void ReadCaptureFile(const std::string &path, int defaultSource, const TCaptureSink &sink,
                     const std::function<void(double)> &progress = {});
