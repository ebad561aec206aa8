// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scans of the store (TRowScan) run on worker threads, a part of the snapshot each.

#include "HistoryStore.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace history_scan {
// Rows between two progress reports of a worker.
inline constexpr std::uint64_t kWorkerSlice = 65536;
// Fewer rows than this are not worth a thread of their own.
inline constexpr std::uint64_t kRowsPerThread = 1u << 18;
} // namespace history_scan

// Scans run on worker threads: the rows to scan are split into a part per thread, each scanned by a
// TScan of its own (with Run(maxRows), Done(), Next(), Cancel(), Cancelled()), and the last part to
// end hands all the scans, in order, to the join. Start, Cancel, Wait and the destructor belong to
// one thread (the window's); Cancel and the destructor stop the run within about a thousand rows and
// return once its threads have ended.
template <class TScan> class TScanWorker {
public:
    using TScans = std::vector<std::unique_ptr<TScan>>;
    // Called once, on a worker thread, when every part has ended; it must not call the worker back.
    using TJoin = std::function<void(const TScans &scans, bool cancelled)>;

    TScanWorker() = default;
    ~TScanWorker() { Cancel(); }
    TScanWorker(const TScanWorker &) = delete;
    TScanWorker &operator=(const TScanWorker &) = delete;

    // Cancels and joins a run still going, then scans [first, end) on at most `threads` threads,
    // the part [from, to) by make(from, to).
    template <class Make>
    void Start(THistoryNumber first, THistoryNumber end, unsigned threads, Make make, TJoin join) {
        Cancel();
        Scans_.clear();
        Scanned_.store(0, std::memory_order_relaxed);
        Total_ = end - first;
        threads = static_cast<unsigned>(
            std::clamp<std::uint64_t>(Total_ / history_scan::kRowsPerThread, 1, std::max(threads, 1u)));
        for (unsigned t = 0; t < threads; ++t)
            Scans_.push_back(make(first + Total_ * t / threads, first + Total_ * (t + 1) / threads));
        Running_.store(threads, std::memory_order_relaxed);
        auto shared = std::make_shared<TJoin>(std::move(join));
        for (unsigned t = 0; t < threads; ++t) {
            Threads_.emplace_back([this, t, shared] {
                TScan &scan = *Scans_[t];
                while (!scan.Done()) {
                    const THistoryNumber before = scan.Next();
                    scan.Run(history_scan::kWorkerSlice);
                    Scanned_.fetch_add(scan.Next() - before, std::memory_order_relaxed);
                }
                if (Running_.fetch_sub(1, std::memory_order_acq_rel) != 1)
                    return;
                const bool cancelled =
                    std::any_of(Scans_.begin(), Scans_.end(), [](const auto &s) { return s->Cancelled(); });
                if (*shared)
                    (*shared)(Scans_, cancelled);
            });
        }
    }
    void Cancel() {
        for (const auto &s : Scans_)
            s->Cancel();
        Join();
    }
    // Waits for the run to end (its join has then been called).
    void Wait() { Join(); }
    // Rows scanned so far, of the rows to scan (any thread).
    std::uint64_t Scanned() const { return Scanned_.load(std::memory_order_relaxed); }
    std::uint64_t Total() const { return Total_; }

private:
    void Join() {
        for (std::thread &t : Threads_)
            if (t.joinable())
                t.join();
        Threads_.clear();
    }

    TScans Scans_;
    std::vector<std::thread> Threads_;
    std::atomic<unsigned> Running_{0};
    std::atomic<std::uint64_t> Scanned_{0};
    std::uint64_t Total_ = 0;
};
