// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageIntake.h"

#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "HistorySession.h"
#include "InputSide.h"
#include "LogFile.h"
#include "MidiInput.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <chrono>

TMessageIntake::TMessageIntake(TInputSide &nm, TInputSide &pc, TOutlets outlets)
    : Nm_(nm), Pc_(pc), Out_(std::move(outlets)), TimerHoldback_(std::make_unique<QTimer>()) {
    TimerHoldback_->setSingleShot(true);
    QObject::connect(TimerHoldback_.get(), &QTimer::timeout, [this] { Guarded([this] { ReleaseHeld(); }); });
}

TMessageIntake::~TMessageIntake() = default;

void TMessageIntake::ReleaseHeld(int closing) {
    if (Detached_)
        return;
    THistorySession::TInputState inputs[2];
    for (std::uint8_t s : {0, 1}) {
        const TInputSide &side = Side(s);
        inputs[s].Open = side.Open() && s != closing;
        inputs[s].Drained = side.Parts.Input->QueuedCount() == 0;
    }
    const std::int64_t now = SteadyNowNs() / 1000;
    const std::int64_t due = Out_.History->ReleaseHeld(now, inputs);
    if (due < 0)
        TimerHoldback_->stop();
    else
        TimerHoldback_->start(static_cast<int>(
            std::clamp<std::int64_t>((due - now + 999) / 1000, 1, THistorySession::kHoldUs / 1000)));
}

void TMessageIntake::Take(std::uint8_t sourceIndex, bool all) {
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
    for (int n = 0; !Detached_; ++n) {
        if (!side.TakeNextEvent(Taken_))
            break;
        Guarded([&] {
            // The History and the capture get every event as taken; the filters only shape the rows.
            Out_.History->TakeLive(sourceIndex, side.Parts.Input->StartedAtNs(), Taken_,
                                   SteadyNowNs() / 1000);
            if (Out_.Recorder->Recording())
                Out_.Recorder->Record(sourceIndex, side.Parts.Input->StartedAtNs(), Taken_);
            Out_.Rows(sourceIndex, Taken_);
        });
        if (!all && (n & 15) == 15 && std::chrono::steady_clock::now() >= until)
            break;
    }
    // Once a wake-up, not once an event: in an overload the count grows between any two events,
    // and the label is only painted after the wake-up anyway.
    if (!Detached_) {
        side.CheckLoss();
        ReleaseHeld(all ? sourceIndex : -1);
    }
}

void TMessageIntake::TakeInputEvent(std::uint8_t sourceIndex) {
    Take(sourceIndex, false);
}

void TMessageIntake::TakeAll(std::uint8_t sourceIndex) {
    Take(sourceIndex, true);
}

bool TMessageIntake::TakeOpened(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                                std::size_t channelMessagesAfter) {
    Out_.History->TakeOpened(sourceIndex, event);
    if (InOpenedSlice_)
        OpenedSources_ |= 1u << (sourceIndex & 1);
    else
        Side(sourceIndex).FlashLed();
    return Out_.OpenedRows(sourceIndex, event, channelMessagesAfter);
}

void TMessageIntake::BeginOpenedSlice() {
    InOpenedSlice_ = true;
    Out_.Log->BeginBatch();
    if (Out_.HoldRows)
        Out_.HoldRows(true);
}

void TMessageIntake::EndOpenedSlice() {
    // The rows first: writing the log may open an error box, and its event loop paints.
    InOpenedSlice_ = false;
    for (std::uint8_t source : {0, 1})
        if (OpenedSources_ & (1u << source))
            Side(source).FlashLed();
    OpenedSources_ = 0;
    if (Out_.HoldRows)
        Out_.HoldRows(false);
    Out_.Log->EndBatch();
}
