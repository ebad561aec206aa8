// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStats.h"

#include "ThreadHandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

THistoryStats::THistoryStats(QObject *parent) : QObject(parent) {}

THistoryStats::~THistoryStats() {
    Worker_.Cancel();
}

void THistoryStats::Reset() {
    Worker_.Cancel();
    ++Generation_;
    Running_ = false;
    Next_.reset();
    Counts_ = TStatsCounts();
    Valid_ = false;
    From_ = To_ = 0;
    if (Changed)
        Changed();
}

void THistoryStats::Update(const TDisplayFilter &filter, const THistorySnapshot &snapshot,
                           std::uint64_t originUs) {
    TRequest request{filter, snapshot, originUs};
    if (Running_) {
        // The store dropping its oldest rows does not stop a count of the same rows.
        const bool same = filter == RunningRequest_.Filter && originUs == RunningRequest_.OriginUs &&
                          snapshot.FirstNumber() >= RunningRequest_.Snapshot.FirstNumber();
        if (same) { // taken up when the running count ends
            Next_ = std::move(request);
            return;
        }
        Worker_.Cancel();
        ++Generation_;
        Running_ = false;
    }
    const bool goesOn = Valid_ && filter == Filter_ && originUs == OriginUs_ &&
                        snapshot.FirstNumber() >= From_ && snapshot.EndNumber() >= To_;
    const auto now = std::chrono::steady_clock::now();
    // At the store's limit the oldest rows go a chunk at a time. Counting everything again for
    // each chunk would keep the workers busy for good under a steady input, so the counts go on
    // with the new rows and are made afresh only now and then, the rows dropped meanwhile still
    // counted in them.
    const bool recount = goesOn && snapshot.FirstNumber() > From_ &&
                         now - LastFullStart_ >= std::max(RecountInterval, 4 * LastFullDuration_);
    if (goesOn && !recount && snapshot.EndNumber() == To_)
        return; // nothing new
    const auto since = now - LastStart_;
    if (goesOn && !recount && since < Interval) {
        // Counted when the interval is over, with whatever has come by then.
        Next_ = std::move(request);
        if (!TimerPending_) {
            TimerPending_ = true;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(Interval - since);
            QTimer::singleShot(wait + std::chrono::milliseconds(1), this, [this] {
                TimerPending_ = false;
                if (!Running_)
                    TakeUpNext();
            });
        }
        return;
    }
    Next_.reset();
    Start(std::move(request), goesOn && !recount);
}

void THistoryStats::Start(TRequest request, bool appending) {
    Appending_ = appending;
    RunningRequest_ = std::move(request);
    Running_ = true;
    LastStart_ = std::chrono::steady_clock::now();
    if (!Appending_)
        LastFullStart_ = LastStart_;
    const std::uint64_t generation = ++Generation_;
    QPointer<THistoryStats> self(this);
    Worker_.Start(RunningRequest_.Filter, RunningRequest_.Snapshot,
                  Appending_ ? To_ : RunningRequest_.Snapshot.FirstNumber(), RunningRequest_.OriginUs,
                  [self, generation](TStatsCounts counts, THistoryNumber end, bool cancelled) {
                      // On a worker thread: the result goes to the window's thread.
                      auto result = std::make_shared<TStatsCounts>(std::move(counts));
                      InvokeQueued(self.data(), [self, generation, result, end, cancelled] {
                          if (self)
                              self->Finished(generation, std::move(*result), end, cancelled);
                      });
                  });
}

void THistoryStats::Finished(std::uint64_t generation, TStatsCounts counts, THistoryNumber end,
                             bool cancelled) {
    if (generation != Generation_ || cancelled)
        return;
    Worker_.Wait(); // its threads have ended or are ending
    Running_ = false;
    if (Appending_) {
        Counts_.Append(counts);
    } else {
        LastFullDuration_ = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - LastFullStart_);
        Counts_ = std::move(counts);
        Filter_ = RunningRequest_.Filter;
        OriginUs_ = RunningRequest_.OriginUs;
        From_ = RunningRequest_.Snapshot.FirstNumber();
        Valid_ = true;
    }
    To_ = end;
    if (Changed)
        Changed();
    TakeUpNext();
}

void THistoryStats::TakeUpNext() {
    if (!Next_)
        return;
    TRequest next = std::move(*Next_);
    Next_.reset();
    Update(next.Filter, next.Snapshot, next.OriginUs);
}

double THistoryStats::Progress() const {
    if (!Running_ || Worker_.Total() == 0)
        return 1;
    return static_cast<double>(Worker_.Scanned()) / static_cast<double>(Worker_.Total());
}

void THistoryStats::Wait() {
    while (Running_) {
        Worker_.Wait();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}
