// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The intake of the main window: takes the events of both input sides and of an opened capture,
// and hands each on to the History's session store, the capture recorder and the rows, in that
// order. A wake-up of an input takes what its queue holds for 8 ms at most; the log records of a
// wake-up go out in one write at its end. docs/event-path.md follows one event through.

#include "MidiEvent.h"

#include <cstdint>
#include <functional>

class TCaptureRecorder;
class THistorySession;
class TInputSide;
class TLogFile;

class TMessageIntake {
public:
    // Where the events go. Rows gets every event, after the History and the recorder.
    struct TOutlets {
        THistorySession *History = nullptr;
        TCaptureRecorder *Recorder = nullptr;
        TLogFile *Log = nullptr; // its records are batched over a wake-up
        std::function<void(std::uint8_t sourceIndex, const TMyMidiEvent &event)> Rows;
        // An opened capture's event into the rows, with the number of channel messages that follow
        // it before the rows are shown; false when the interpreter could not read it (its row says
        // so).
        std::function<bool(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                           std::size_t channelMessagesAfter)>
            OpenedRows;
        // True: the rows are written, not yet shown; false: the rows written meanwhile are shown.
        std::function<void(bool hold)> HoldRows;
    };

    TMessageIntake(TInputSide &nm, TInputSide &pc, TOutlets outlets);

    // One wake-up of the input with this SourceIndex (1 nm, 0 pc): takes as many events as 8 ms
    // allow, each guarded on its own (an error goes to the report, the next event is still taken);
    // while events remain, the input announces itself again behind the window's other work.
    void TakeInputEvent(std::uint8_t sourceIndex);
    // An event of the capture being opened: into the History on the capture's time base, then
    // the rows (told how many channel messages follow it in the slice). False when the
    // interpreter could not read it.
    bool TakeOpened(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                    std::size_t channelMessagesAfter = 0);
    // Around a slice of the capture being opened (many thousand events between two turns of the
    // event loop): the rows are shown and the log records written once, at its end. A row that
    // the grids' ring overwrites within the slice is never painted, and the log takes one write.
    void BeginOpenedSlice();
    void EndOpenedSlice();

    TInputSide &Side(std::uint8_t sourceIndex) const { return sourceIndex == 1 ? Nm_ : Pc_; }

    // The window is going: nothing more is taken.
    void Detach() { Detached_ = true; }

private:
    TInputSide &Nm_;
    TInputSide &Pc_;
    TOutlets Out_;
    TMyMidiEvent Taken_; // the event being handled (reused: its sysex buffer stays allocated)
    bool Detached_ = false;
};
