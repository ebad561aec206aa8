// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of an export of the History and their texts: the first lines of a text or CSV file, each
// row in the log file's record format, as CSV (RFC 4180) or as raw bytes, and which rows of a
// snapshot of the store are written. No files: the export writes them (HistoryExport).

#include "HistoryStore.h"
#include "RowDescription.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class THistoryExportFormat { Text, Csv, Capture, RawBytes };

struct THistoryExportRows {
    THistoryExportFormat Format = THistoryExportFormat::Text;
    THistorySnapshot Snapshot;
    std::uint64_t FirstUs = 0;         // times count from here (the session's first message)
    std::int64_t WallClockStartUs = 0; // the session's start, microseconds since 1970
    std::string Session;               // "session started ...": the first line of text, CSV's note
    std::string CaptureName;           // the file of a capture session; "" for a live one
    // The rows: the listed numbers, or every row of the ranges.
    std::vector<THistoryNumber> Numbers;
    std::vector<std::pair<THistoryNumber, THistoryNumber>> Ranges; // [from, to)
    std::uint64_t RowCount = 0;

    // What ForEachRow throws once cancel is set.
    class TCancelled {};

    // Calls f(row) for every row of the export, in order; done counts them.
    template <class F>
    void ForEachRow(const std::atomic<bool> &cancel, std::atomic<std::uint64_t> &done, F &&f) const;

    // The lines a text or CSV file begins with (none for the others); wallClockStart is the
    // session's start as WallClockText writes it.
    std::string Header(const std::string &wallClockStart) const;
    // Appends row as a text, CSV or raw-bytes file holds it; texts is scratch space.
    void AppendRow(std::string &out, const THistoryRow &row, TRowTexts &texts) const;
};

template <class F>
void THistoryExportRows::ForEachRow(const std::atomic<bool> &cancel, std::atomic<std::uint64_t> &done,
                                    F &&f) const {
    std::uint64_t n = 0;
    const auto one = [&](const THistoryRow &row) {
        f(row);
        if ((++n & 1023) == 0) {
            done.store(n, std::memory_order_relaxed);
            if (cancel.load(std::memory_order_relaxed))
                throw TCancelled();
        }
    };
    if (!Numbers.empty()) {
        for (const THistoryNumber number : Numbers)
            if (Snapshot.Contains(number))
                one(Snapshot.Row(number));
    } else {
        for (const auto &[from, to] : Ranges)
            Snapshot.ForEach(from, to, one);
    }
    done.store(n, std::memory_order_relaxed);
}
