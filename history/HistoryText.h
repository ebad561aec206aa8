// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of stored rows as the History window, its copies and its exports write them: times
// since the session's first message, the source with its live mark, and a row as a line of
// tab-separated columns. The session's wall-clock start, which needs the system's time zones, is
// WallClockText's (historyview/).

#include "HistoryRow.h"
#include "RowDescription.h"

#include <cstdint>
#include <string>

// Seconds to the microsecond: "12.000345" ("-0.000012" for a row stamped before the first).
std::string SecondsText(std::int64_t us);
// Milliseconds with three decimals, as korvane-decode --times prints them: "1500.042".
std::string MillisecondsText(std::int64_t us);
// "NM" or "pc", and " live" for a row that arrived live while a capture was the session.
std::string SourceText(const THistoryRow &row);
// The hex column without its closing blank.
std::string HexColumn(const TRowTexts &texts);
// A row as copied: number, time in seconds since firstUs (as the table shows it), source, size, cell
// and hex, separated by tabs, with a line feed.
void AppendCopyLine(std::string &out, const THistoryRow &row, const TRowTexts &texts, std::uint64_t firstUs);
