// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard MIDI Files: reading any SMF (format 0, 1 or 2) as the events an input delivers, and
// writing a capture of both inputs while it is recorded.
//
// How a capture is written. In an SMF the tracks follow each other, but the two inputs interleave, so
// a capture is written in two stages:
//  - While recording, the file holds a header (format 1, one track) and one open track whose length
//    field is 0xFFFFFFFF, the mark of a track still being written. Events of both inputs go into it
//    merged by time (TCaptureMerge, CaptureMerge.h); each change of input is marked by a device-name
//    meta event (FF 09 "nm" / "pc"). Events collect in memory and reach the file on Flush() (or
//    when 64 KB are pending), always as whole events, so a writer that dies leaves a readable file
//    that lacks only what was not flushed.
//  - Finish() writes the end of that track and its true length, then rewrites the recording into its
//    final form - format 1, a track "nm" then a track "pc", each event in its own input's track
//    (WriteFinalCapture) - and puts it in place of the recording (TCaptureFinisher,
//    CaptureFinisher.h). This reads the recording twice (once per input) with bounded memory; until
//    the final form is in place the recording stays intact.
//  - From Open until Finish has put the final form in place, the writer holds an exclusive flock on
//    the capture, so TCaptureFinisher (for a capture whose writer died) and a second writer leave a
//    capture that is being recorded alone.
//
// Both forms: division 1000 ticks per quarter note and a tempo of 1,000 us per quarter note in the
// first track, so one tick is one microsecond. (Captures of earlier versions, with a tempo of
// 1,000,000 us and so one tick per millisecond, read like any other file, through the tempo map.) A short message is a channel event (no running status);
// a sysex piece that starts with F0 is an F0 event, the following pieces of that message are
// continuation events (F7 <len> <bytes>); system common and real-time messages are F7 escape events
// (inside an unfinished sysex a real-time byte is carried in a continuation event, as on the wire).
//
// Reading: tracks are merged by time (ticks turned into microseconds through the tempo map), and each
// SMF event becomes the events the input service would deliver for those bytes: a short message as
// StatusByte/DataByte1/DataByte2, sysex as pieces of at most 4096 bytes, one piece per SMF sysex event
// (more when an event is longer). A track named "nm" or "pc" (track name or device name meta event,
// any case) gives the source of the events after the name; others take the caller's default. Damage -
// a truncated chunk, a length that does not fit, a data byte without running status (the track's
// last channel status, kept across its sysex and meta events), a track claiming more bytes than
// the file has - raises ESmfError naming the byte offset. The one length accepted although it does
// not fit is the recording mark 0xFFFFFFFF on a track that runs to the end of the file; an event cut
// by the end of such a track is dropped.

#include "CaptureMerge.h"
#include "MidiEvent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A damaged Standard MIDI File. what() reads "damaged MIDI file at byte N: reason".
class ESmfError : public std::runtime_error {
public:
    ESmfError(std::uint64_t offset, const std::string &reason);
    std::uint64_t Offset;

protected:
    struct TWholeText {};
    ESmfError(TWholeText, const std::string &text) : std::runtime_error(text), Offset(0) {}
};
// A file read as a Standard MIDI File (by its name or by the caller) that does not begin with
// "MThd": another kind of file, not a damaged one. what() reads "not a Standard MIDI File (it does
// not begin with MThd)"; those who name the file say "NAME is " before it.
class ENotSmfError : public ESmfError {
public:
    ENotSmfError() : ESmfError(TWholeText{}, "not a Standard MIDI File (it does not begin with MThd)") {}
};

// A capture being recorded: see the top of this file. Not thread-safe; one thread adds and flushes.
class TCaptureWriter {
public:
    TCaptureWriter();
    ~TCaptureWriter(); // finishes an open capture, swallowing errors
    TCaptureWriter(const TCaptureWriter &) = delete;
    TCaptureWriter &operator=(const TCaptureWriter &) = delete;

    // Creates (or empties) the file and writes its header. Throws std::runtime_error naming the path
    // and the system's reason. Finishes a capture that is still open first.
    void Open(const std::string &path);
    bool IsOpen() const { return Fd_ >= 0; }
    const std::string &Path() const { return Path_; }
    // One event as taken from an input; sysex pieces as the input delivers them; a gap as a marker
    // event ("gap: ..."), read back as the gap. sourceIndex 1 = nm, 0 = pc. timeUs on one clock for
    // both inputs; each input's times do not decrease. The two inputs are merged by time as
    // TCaptureMerge says: an event waits for the other input (SetDrainedUpTo) at most 3 s, and one
    // that still comes behind one written already is written late, after a marked gap.
    // Throws std::runtime_error when a write fails (see Flush).
    void Add(int sourceIndex, std::uint32_t timeMs, const TMyMidiEvent &e);
    // The same with the time in microseconds.
    void AddUs(int sourceIndex, std::uint64_t timeUs, const TMyMidiEvent &e);
    // The input will bring nothing earlier than us: its queue was found empty.
    void SetDrainedUpTo(int sourceIndex, std::uint64_t us);
    // Writes every event added. Throws std::runtime_error on a write error (the events stay
    // pending, so a later Flush may still write them).
    void Flush();
    // Writes the events that no longer wait for the other input (see AddUs); nowUs is the
    // recording's time now (0: unknown), past which nothing is held longer than 3 s. Call it at
    // least every second while recording. Throws as Flush.
    void FlushSettled(std::uint64_t nowUs);
    // Completes the file as described above, with note (when not empty) as a text event at the start
    // of the first track. Idempotent; throws std::runtime_error on error, after which the capture is
    // closed and the file holds the readable recording form.
    void Finish(const std::string &note = {});
    // Events added since Open.
    std::uint64_t EventCount() const { return Count_; }

private:
    // Encodes one event the merge releases.
    void Encode(int source, std::uint64_t us, const TMyMidiEvent &e);
    void FlushSettled(); // writes what is encoded

    int Fd_ = -1;
    std::string Path_;
    std::vector<std::uint8_t> Pending_;
    std::uint64_t Written_ = 0; // bytes of the file written so far
    std::uint64_t LastUs_ = 0;
    int Source_ = -1;        // input of the last event in the file's track
    bool SysexOpen_[2] = {}; // an unfinished sysex per input
    std::uint64_t Count_ = 0;
    TCaptureMerge Merge_;
    const TCaptureMerge::TWrite Write_; // to Encode
};

// One event of a capture file, with its input and time.
struct TCaptureEvent {
    int SourceIndex;
    std::uint32_t TimeMs;
    TMyMidiEvent Event;       // Event.TimeStampMs == TimeMs, Event.TimeStampUs == TimeUs
    std::uint64_t TimeUs = 0; // the same time in microseconds
    // Where the event starts in its file: an SMF event's delta time, a raw message's first byte
    // (for hex text: counted in the bytes the text stands for).
    std::uint64_t Offset = 0;
};

// True when the bytes start like a Standard MIDI File ("MThd").
bool IsSmf(const std::uint8_t *bytes, std::size_t n);
// The header chunk as far as it is checked: "MThd", its length, format and division.
constexpr std::size_t kSmfHeaderBytes = 14;
// Throws the ESmfError that reading a file starting with these n bytes would raise for its header
// (n below kSmfHeaderBytes: the file ends there).
void CheckSmfHeader(const std::uint8_t *bytes, std::size_t n);

using TCaptureSink = std::function<void(TCaptureEvent &&)>;

// Streams the events of a .mid file to sink in time order across tracks; memory stays bounded
// whatever the file's size. Throws ESmfError for a damaged file, std::runtime_error when the file
// cannot be read; events before the damage have been delivered by then. Exceptions thrown by sink
// pass through.
void ReadSmfFile(const std::string &path, int defaultSource, const TCaptureSink &sink);
// True when the file is a capture still in the recording form (its track length is the recording
// mark): one being recorded, or one whose writer died. Throws std::runtime_error when it cannot be
// read.
bool IsRecordingForm(const std::string &path);

// True when the file open at fd starts as a capture in the recording form (read with pread).
bool IsRecordingFormFd(int fd);

// Writes the final form of a capture - format 1, a track "nm" then a track "pc", every event of the
// capture in its own input's track - to out (outName in errors), reading the events from the
// capture at path, in either form; through fd (read with pread, left open) when fd >= 0. note, when
// not empty, is a text event at the start of the first track. Returns the number of events
// written. Throws ESmfError for a damaged capture, std::runtime_error when reading or writing fails
// or a track would be too large.
std::uint64_t WriteFinalCapture(int out, const std::string &outName, const std::string &path, int fd,
                                const std::string &note);

// The same for a file the caller opened (read with pread, left open); name is for messages.
void ReadSmfFd(int fd, const std::string &name, int defaultSource, const TCaptureSink &sink);
// The same for a file's bytes in memory.
void ReadSmf(const std::uint8_t *bytes, std::size_t n, int defaultSource, const TCaptureSink &sink);
