// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterScan.h"
#include "FilterRows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Runs display filters over snapshots of repeated sample rows, first with TFilterScan called
// directly, then with TFilterWorker, which can split the work between threads. Expected works out
// the right numbers from the table's row indexes, so results are checked against arithmetic and
// not just against each other. A scan sees only its snapshot; rows added later need a new scan
// that starts at the old one's end.
TDisplayFilter Filter(const char *text) {
    TDisplayFilter f;
    EXPECT_TRUE(f.Parse(text).Ok) << text;
    return f;
}

// The rows of FilterRows repeated: row n is kFilterRows[(n - 1) % 10].
THistoryStore &Repeated(THistoryStore &store, int times) {
    for (int i = 0; i < times; ++i)
        AddFilterRows(store);
    return store;
}

// The numbers a filter shows among `times` repetitions of FilterRows, from the table's rows.
std::vector<THistoryNumber> Expected(const std::vector<int> &rows, int times, THistoryNumber from = 1) {
    // Rows {0, 4, 5} repeated twice give 1, 5, 6, 11, 15, 16, and with from = 15 just the last
    // two. List the rows in ascending order, because the vectors are compared element by element.
    std::vector<THistoryNumber> out;
    for (int t = 0; t < times; ++t)
        for (const int r : rows)
            if (const THistoryNumber n = static_cast<THistoryNumber>(t) * 10 + r + 1; n >= from)
                out.push_back(n);
    return out;
}

TEST(FilterScan, SlicesFindWhatOneRunFinds) {
    THistoryStore store;
    Repeated(store, 100);
    TFilterScan whole(Filter("change -pc"), store.Snapshot());
    EXPECT_TRUE(whole.Run());
    EXPECT_EQ(whole.Matches(), Expected({0, 4, 5}, 100));

    TFilterScan sliced(Filter("change -pc"), store.Snapshot(), 15);
    int slices = 0;
    while (!sliced.Run(7))
        ++slices;
    // Numbers 15 to 1000 are 986 rows: 140 full slices of 7 return false, and the 141st takes the
    // last 6 and returns true, so it is not counted.
    EXPECT_EQ(slices, (1000 - 15) / 7);
    EXPECT_EQ(sliced.Matches(), Expected({0, 4, 5}, 100, 15));
    EXPECT_DOUBLE_EQ(sliced.Progress(), 1.0);
}

// Following live input: the rows added after a scan are scanned from where it ended.
TEST(FilterScan, GoesOnFromWhereTheLastScanEnded) {
    THistoryStore store;
    Repeated(store, 3);
    TFilterScan first(Filter("kind:14"), store.Snapshot());
    first.Run();
    Repeated(store, 2);
    TFilterScan next(Filter("kind:14"), store.Snapshot(), first.EndNumber());
    next.Run();
    std::vector<THistoryNumber> all = first.Matches();
    all.insert(all.end(), next.Matches().begin(), next.Matches().end());
    EXPECT_EQ(all, Expected({2, 5, 9}, 5));
}

// The window may go on from a number the snapshot does not reach yet (after Clear, say).
TEST(FilterScan, FromBeyondTheEndFindsNothingAndEnds) {
    THistoryStore store;
    Repeated(store, 1);
    TFilterScan scan(Filter(""), store.Snapshot(), 50);
    EXPECT_TRUE(scan.Done());
    EXPECT_TRUE(scan.Run(10));
    EXPECT_TRUE(scan.Run());
    EXPECT_TRUE(scan.Matches().empty());
    EXPECT_EQ(scan.Next(), scan.EndNumber());
}

// The callback may come from a worker thread, so it writes under the lock. The tests read the
// fields without it, which relies on Wait or Cancel having returned first. The callback holds a
// pointer to this object, which must therefore outlive the run.
struct DoneWaiter {
    std::mutex M;
    std::condition_variable Cv;
    int Calls = 0;
    std::vector<THistoryNumber> Matches;
    THistoryNumber End = 0;
    bool Cancelled = false;

    TFilterWorker::TDone Callback() {
        return [this](std::vector<THistoryNumber> matches, THistoryNumber end, bool cancelled) {
            const std::lock_guard lock(M);
            ++Calls;
            Matches = std::move(matches);
            End = end;
            Cancelled = cancelled;
            Cv.notify_all();
        };
    }
};

TEST(FilterWorker, TwoThreadsFindWhatOneFinds) {
    THistoryStore store;
    Repeated(store, 60'000); // 600,000 rows: two parts
    DoneWaiter w;
    TFilterWorker worker;
    worker.Start(Filter("slot:A,C -nm"), store.Snapshot(), w.Callback(), 2);
    worker.Wait();
    EXPECT_EQ(w.Calls, 1);
    EXPECT_FALSE(w.Cancelled);
    EXPECT_EQ(w.End, store.EndNumber());
    EXPECT_EQ(w.Matches, Expected({1, 5, 9}, 60'000));
    EXPECT_EQ(worker.Scanned(), worker.Total());
}

TEST(FilterWorker, CancelEndsTheRunAndSaysSo) {
    THistoryStore store;
    Repeated(store, 200'000);
    DoneWaiter w;
    TFilterWorker worker;
    worker.Start(Filter("\"no such text\""), store.Snapshot(), w.Callback(), 2);
    // No Wait follows: the callback must have run by the time Cancel returns. The two million rows
    // make it unlikely that the scan finishes first.
    worker.Cancel();
    EXPECT_EQ(w.Calls, 1);
    EXPECT_TRUE(w.Cancelled);
    EXPECT_TRUE(w.Matches.empty());
    EXPECT_LT(worker.Scanned(), worker.Total());

    // A new run after a cancelled one.
    DoneWaiter again;
    worker.Start(Filter("kind:14"), store.Snapshot(), again.Callback());
    worker.Wait();
    EXPECT_FALSE(again.Cancelled);
    EXPECT_EQ(again.Matches.size(), 3u * 200'000);
}

} // namespace
