// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The statistics of a session: one line per source and kind over the rows counted, with the count,
// the first and last time and the meaning of the first row. Rows without a kind are counted on lines
// of their own, named by what they are ("(gap)", "(range error)", "(system message F2)").
// Shared by the History window's Statistics view and korvane-decode --stats.

#include "EventView.h"
#include "HistoryRow.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a row is counted under: its source and kind, or for a row without a kind what it is.
struct TStatsKey {
    char Text[20] = {};
    std::uint8_t Size = 0;
    std::uint8_t SourceIndex = 0;
    bool HasKind = false;
    bool Unknown = false; // the catalogue has no entry for the kind (RowKind)

    std::string_view View() const { return {Text, Size}; }
    bool operator==(const TStatsKey &o) const { return SourceIndex == o.SourceIndex && View() == o.View(); }
};

TStatsKey StatsKeyOf(const TEventView &row);

struct TStatsLine {
    std::uint8_t SourceIndex = 0;
    std::string Kind; // "13/40", "note-on", or what rows without a kind are: "(sysex piece)"
    bool HasKind = false;
    bool Unknown = false;
    std::uint64_t Count = 0;
    std::uint64_t FirstUs = 0, LastUs = 0; // the times of its first and last row
    THistoryNumber FirstNumber = 0;        // its first row, where the store numbers rows
    std::string Meaning;                   // the interpreted cell of its first row
    // The most rows in one second: seconds counted from the statistics' origin, each a fixed bin.
    // 0 when no row of the line has a time.
    std::uint64_t PeakCount = 0;
    // The first and the last bin counted in and their counts (0: none yet), so that the counts of
    // rows before and after these can be joined where they share a second.
    std::uint64_t FirstSecond = 0, LastSecond = 0;
    std::uint64_t FirstSecondCount = 0, LastSecondCount = 0;

    // Messages per second from the first to the last: the inverse of the mean time between two of
    // them. 0 for a single row or when no time passed.
    double RatePerSecond() const;
};

// Most frequent first; ties by source (nm before pc), then by kind.
bool StatsOrder(const TStatsLine &a, const TStatsLine &b);

class TSessionStats {
public:
    // originUs: where the first of the peak rate's one-second bins starts (the session's first
    // message); earlier times count in it.
    explicit TSessionStats(std::uint64_t originUs = 0) : OriginUs_(originUs) {}

    // Counts a row; the caller may fill the line's Meaning when its Count is 1.
    TStatsLine &Add(const TEventView &row, std::uint64_t timeUs, THistoryNumber number = 0);
    TStatsLine &Add(const TStatsKey &key, std::uint64_t timeUs, THistoryNumber number = 0);
    // Adds the counts of rows that came after this one's (the next part of a split scan, or the rows
    // added to the store since), counted from the same origin.
    void Append(const TSessionStats &later);
    void Clear();

    std::uint64_t OriginUs() const { return OriginUs_; }

    std::uint64_t Total() const { return Total_; }
    // In the order of their first rows.
    const std::vector<TStatsLine> &Lines() const { return Lines_; }
    // In StatsOrder.
    std::vector<TStatsLine> Sorted() const;

private:
    std::size_t Find(const TStatsKey &key) const; // the slot of key, or the empty slot it goes in
    void Grow();

    std::vector<TStatsLine> Lines_;
    std::vector<TStatsKey> Keys_;      // beside Lines_
    std::vector<std::uint32_t> Slots_; // open addressing: a line's index + 1, 0 for empty
    std::uint32_t LastLine_ = 0;       // rows of a kind tend to come in runs
    std::uint64_t Total_ = 0;
    std::uint64_t OriginUs_;
};

// The time of a row that has none (raw bytes or hex text read from a file).
inline constexpr std::uint64_t kNoTimeUs = ~std::uint64_t{0};

// A time in milliseconds to the microsecond, as korvane-decode --times prints it: "1500.042"; "-"
// for kNoTimeUs.
void AppendMilliseconds(std::string &out, std::uint64_t us);
// A line as korvane-decode --stats prints it (and the Statistics view copies it), with its line end:
// source, kind, count, first and last time in ms, meaning, separated by tabs.
void AppendStatsLine(std::string &out, const TStatsLine &line);

// The display filter of a line's source and kind: "nm kind:13/40"; for rows without a kind the text
// their cells show: pc "system message F2". Written so the filter's parser reads it back.
std::string FilterForLine(const TStatsLine &line);
