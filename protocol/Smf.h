// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard MIDI Files: reading any SMF (format 0, 1 or 2) as the events an input delivers, and
// writing a capture of both inputs while it is recorded.
//
// How a capture is written. In an SMF the tracks follow each other, but the two inputs interleave
// and one may be taken long after the other, so a capture is written in two stages:
//  - While recording, the file holds a header (format 1, one track) and one open track whose length
//    field is 0xFFFFFFFF, the mark of a track still being written, named "nm+pc recording in
//    blocks". Each input's events are encoded in that input's order, with deltas from its own
//    previous event, exactly as its track of the final form will hold them, and collect in memory
//    as a block of that input. On Flush() (or when a block reaches 64 KB) the blocks go to the file,
//    each behind a header - a sequencer-specific meta event (FF 7F 08 7D 'K' 'b' <input>
//    <length of the block, 4 bytes>) - so the two inputs' blocks follow each other in any order,
//    and no event waits for the other input or moves in time. Whole blocks of whole events reach
//    the file, so a writer that dies leaves a readable file that lacks only what was not flushed.
//  - Finish() rewrites the recording into its final form - format 1, a track "nm" then a track
//    "pc", each event in its own input's track (WriteFinalCapture) - and puts it in place of the
//    recording (TCaptureFinisher, CaptureFinisher.h). This reads the recording twice (once per
//    input) with bounded memory; until the final form is in place the recording stays intact.
//  - From Open until Finish has put the final form in place, the writer holds an exclusive flock on
//    the capture, so TCaptureFinisher (for a capture whose writer died) and a second writer leave a
//    capture that is being recorded alone.
// Captures recorded by earlier versions hold both inputs in one open track named "nm+pc
// recording", in time order, each change of input marked by a device-name meta event (FF 09 "nm" /
// "pc"), and events that came late for that order after a marker ("gap: pc event recorded 12.5 ms
// late"): they read and finish as they are.
//
// The limits of the format: a track's length has 32 bits (and 0xFFFFFFFF is the recording mark),
// so the writer refuses (ECaptureFull) an event that would take its input's final track past
// TCaptureWriter::kTrackLimit; the recorder then goes on in a new capture. A delta has at most
// 28 bits (268 s at a microsecond a tick): longer pauses are bridged by empty text events.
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
// by the end of such a track is dropped. A recording of blocks reads as two tracks, each input's
// blocks one after the other, passing over the other input's.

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

// An event that a capture cannot take without passing a limit of the file format (see the top).
class ECaptureFull : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A capture being recorded: see the top of this file. Not thread-safe; one thread adds and flushes.
class TCaptureWriter {
public:
    // The largest track the writer fills: a chunk's length has 32 bits, 0xFFFFFFFF is the recording
    // mark, and 64 KiB stay for the track's name, tempo, note and end, and for sysex pieces longer
    // than the reader's, which the final form writes as more events.
    static constexpr std::uint64_t kTrackLimit = 0xFFFFFFFEull - 65536;

    explicit TCaptureWriter(std::uint64_t trackLimit = kTrackLimit) : Limit_(trackLimit) {}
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
    // both inputs, each input's own not decreasing (one that does is written at its input's
    // last time, in its input's order); the two inputs may come in any order. Throws ECaptureFull
    // (nothing added; the capture stays whole and can be finished) when the event would take its
    // input's track past the limit, std::runtime_error when a write fails (see Flush).
    void Add(int sourceIndex, std::uint32_t timeMs, const TMyMidiEvent &e);
    // The same with the time in microseconds.
    void AddUs(int sourceIndex, std::uint64_t timeUs, const TMyMidiEvent &e);
    // Writes every event added. Throws std::runtime_error on a write error (the events stay
    // pending, so a later Flush may still write them).
    void Flush();
    // Completes the file as described above, with note (when not empty) as a text event at the start
    // of the first track. Idempotent; throws std::runtime_error on error, after which the capture is
    // closed and the file holds the readable recording form, which TCaptureFinisher finishes.
    void Finish(const std::string &note = {});
    // Events added since Open.
    std::uint64_t EventCount() const { return Count_; }

private:
    // One input's events not yet in the file, and what its track needs to go on.
    struct TInput {
        std::vector<std::uint8_t> Block;
        std::uint64_t LastUs = 0;
        bool SysexOpen = false;
        std::uint64_t TrackBytes = 0; // of its events in the final form
    };
    // Puts the inputs' blocks, each behind its header, into Out_.
    void SealBlocks();

    int Fd_ = -1;
    std::string Path_;
    std::uint64_t Limit_;
    TInput In_[2];
    std::vector<std::uint8_t> Out_; // whole blocks for the file, in order
    std::uint64_t Count_ = 0;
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
