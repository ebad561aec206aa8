// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageIntake.h"

#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "HistorySession.h"
#include "InputSide.h"
#include "LogFile.h"
#include "MidiInput.h"

#include <QScopeGuard>

#include <chrono>

TMessageIntake::TMessageIntake(TInputSide &nm, TInputSide &pc, TOutlets outlets)
    : Nm_(nm), Pc_(pc), Out_(std::move(outlets)) {}

void TMessageIntake::TakeInputEvent(std::uint8_t sourceIndex) {
    // One wake-up takes what is queued, for a few milliseconds at most: the input announces itself
    // again while events remain, so the window's other work gets its turn in between. Events are
    // taken one at a time, each guarded on its own: an error box opened by one (its event loop may
    // take further events) leaves none of them held here, out of their order.
    constexpr auto kSlice = std::chrono::milliseconds(8);
    const auto until = std::chrono::steady_clock::now() + kSlice;
    TInputSide &side = Side(sourceIndex);
    // The log records of this wake-up go out in one write at its end.
    Out_.Log->BeginBatch();
    const auto writeLog = qScopeGuard([this] { Out_.Log->EndBatch(); });
    bool drained = false;
    for (int n = 0; !Detached_; ++n) {
        if (!side.TakeNextEvent(Taken_)) {
            drained = true;
            break;
        }
        Guarded([&] {
            // The History and the capture get every event as taken; the filters only shape the rows.
            Out_.History->TakeLive(sourceIndex, side.Parts.Input->StartedAtNs(), Taken_);
            if (Out_.Recorder->Recording())
                Out_.Recorder->Record(sourceIndex, side.Parts.Input->StartedAtNs(), Taken_);
            Out_.Rows(sourceIndex, Taken_);
        });
        if ((n & 15) == 15 && std::chrono::steady_clock::now() >= until)
            break;
    }
    if (drained && Out_.Recorder->Recording())
        Out_.Recorder->NoteDrained(sourceIndex);
    // Once a wake-up, not once an event: in an overload the count grows between any two events,
    // and the label is only painted after the wake-up anyway.
    if (!Detached_)
        side.CheckLoss();
}

bool TMessageIntake::TakeOpened(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                                std::size_t channelMessagesAfter) {
    Out_.History->TakeOpened(sourceIndex, event);
    return Out_.OpenedRows(sourceIndex, event, channelMessagesAfter);
}

void TMessageIntake::BeginOpenedSlice() {
    Out_.Log->BeginBatch();
    if (Out_.HoldRows)
        Out_.HoldRows(true);
}

void TMessageIntake::EndOpenedSlice() {
    // The rows first: writing the log may open an error box, and its event loop paints.
    if (Out_.HoldRows)
        Out_.HoldRows(false);
    Out_.Log->EndBatch();
}
