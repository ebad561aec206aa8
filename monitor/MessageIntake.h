// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The intake of the main window: takes the events of both input sides and of an opened capture,
// and hands each on to the History's session store, the capture recorder and the rows, in that
// order. A wake-up of an input takes what its queue holds for 8 ms at most; the log records of a
// wake-up go out in one write at its end. docs/event-path.md follows one event through.

#include "MidiEvent.h"

#include <cstdint>
#include <functional>
#include <memory>

class TCaptureRecorder;
class THistorySession;
class TInputSide;
class TLogFile;
class QTimer;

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
    ~TMessageIntake();

    // One wake-up of the input with this SourceIndex (1 nm, 0 pc): takes as many events as 8 ms
    // allow, each guarded on its own (an error goes to the report, the next event is still taken);
    // while events remain, the input announces itself again behind the window's other work.
    void TakeInputEvent(std::uint8_t sourceIndex);
    // Everything the input has queued, without the time limit of a wake-up: the input stopped and
    // closes next (its queue goes with it).
    void TakeAll(std::uint8_t sourceIndex);
    // An event of the capture being opened: into the History on the capture's time base, then
    // the rows (told how many channel messages follow it in the slice). False when the
    // interpreter could not read it.
    bool TakeOpened(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                    std::size_t channelMessagesAfter = 0);
    // Around a slice of the capture being opened (many thousand events between two turns of the
    // event loop): the rows are shown and the log records written once, at its end. A row that
    // the grids' ring overwrites within the slice is never painted, and the log takes one write.
    // Within a slice of opening, a lamp flashes once, at its end: a look at the clock per message
    // costs more than its row, and the lamp shows the same.
    void BeginOpenedSlice();
    void EndOpenedSlice();

    TInputSide &Side(std::uint8_t sourceIndex) const { return sourceIndex == 1 ? Nm_ : Pc_; }

    // Hands the History the live events held back that may go now (by time, see THistorySession),
    // and sets TimerHoldback for the next one due. Called after each wake-up and by the timer.
    // closing: the SourceIndex of an input that closes now (it brings nothing more), or -1.
    void ReleaseHeld(int closing = -1);
    QTimer *HoldbackTimer() const { return TimerHoldback_.get(); }

    // The window is going: nothing more is taken.
    void Detach() { Detached_ = true; }

private:
    void Take(std::uint8_t sourceIndex, bool all);

    TInputSide &Nm_;
    TInputSide &Pc_;
    TOutlets Out_;
    TMyMidiEvent Taken_; // the event being handled (reused: its sysex buffer stays allocated)
    std::unique_ptr<QTimer> TimerHoldback_;
    bool Detached_ = false;
    bool InOpenedSlice_ = false;
    unsigned OpenedSources_ = 0; // bit n: the slice holds a message of SourceIndex n
};
