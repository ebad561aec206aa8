// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryText.h"

#include "Text.h"

namespace {
// decimals must match the unit's zeros: 1,500,042 with unit 1000 splits into 1500 and 42, written
// in three digits.
void AppendFixed(std::string &out, std::int64_t v, std::int64_t unit, int decimals) {
    // The sign is written apart because a whole part of 0 would lose it: -12 µs divides to 0
    // seconds.
    if (v < 0) {
        out += '-';
        v = -v;
    }
    text::AppendDec(out, v / unit);
    out += '.';
    text::AppendDec(out, v % unit, decimals);
}
} // namespace

std::string SecondsText(std::int64_t us) {
    std::string s;
    AppendFixed(s, us, 1'000'000, 6);
    return s;
}

std::string MillisecondsText(std::int64_t us) {
    std::string s;
    AppendFixed(s, us, 1000, 3);
    return s;
}

std::string SourceText(const THistoryRow &row) {
    std::string s = SourceNames[row.SourceIndex() & 1];
    if (row.Live)
        s += " live";
    if (row.Late)
        s += " late";
    return s;
}

std::string HexColumn(const TRowTexts &texts) {
    std::string hex = texts.Hex;
    while (!hex.empty() && hex.back() == ' ')
        hex.pop_back();
    return hex;
}

void AppendCopyLine(std::string &out, const THistoryRow &row, const TRowTexts &texts, std::uint64_t firstUs) {
    text::AppendDec(out, static_cast<long long>(row.Number));
    out += '\t';
    // The unsigned difference wraps for a row stamped before firstUs, and the cast turns it
    // negative again: 88 - 100 gives -12, shown as "-0.000012".
    AppendFixed(out, static_cast<std::int64_t>(row.TimeUs - firstUs), 1'000'000, 6);
    out += '\t';
    out += SourceText(row);
    out += '\t';
    out += texts.Size;
    out += '\t';
    out += texts.Cell;
    out += '\t';
    out += HexColumn(texts);
    out += '\n';
}
