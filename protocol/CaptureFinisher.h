// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finishing a capture: its recording form replaced by the final form (see Smf.h) so that the name
// holds either the old recording or the finished file, never half of each. The final form is
// written into a sibling file "<path>.finishing", synced, renamed over the capture, and the folder
// synced after the rename.
//
// A writer finishes its own recording while it holds the capture's lock. A capture whose writer
// died (killed, a crash, a power cut) is finished by korvane-decode --finish or the monitor's next
// start: the finisher takes the lock itself, so that a capture being recorded is left alone, and
// renames only while the name still holds the file it locked.

#include <cstdint>
#include <stdexcept>
#include <string>

// A capture that a writer is recording into now (it holds the file's lock).
class ECaptureBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCaptureFinisher {
public:
    explicit TCaptureFinisher(std::string path) : Path_(std::move(path)) {}

    // Finishes a capture left in the recording form, every whole event kept. False (and nothing
    // written) when the file is not in the recording form. Throws ECaptureBusy while a writer holds
    // the capture, ESmfError when it is damaged beyond its cut end, std::runtime_error when it
    // cannot be read or written. events, when given, gets the number of events kept.
    bool FinishAbandoned(std::uint64_t *events = nullptr);
    // For the writer that holds the capture's lock and has ended its track: replaces it by the
    // final form, with note (when not empty) as a text event at the start of the first track.
    // Returns the number of events written; throws std::runtime_error.
    std::uint64_t ReplaceOwnRecording(const std::string &note = {});

private:
    // With lockedFd (the capture, opened for reading and locked) the events are read from it, and
    // the rename happens only while the name still holds it (else ENameMoved, nothing replaced).
    std::uint64_t Replace(int lockedFd, const std::string &note);

    std::string Path_;
};
