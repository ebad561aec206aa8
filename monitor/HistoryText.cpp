// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryText.h"

#include "Text.h"

#include <QDateTime>

namespace {
// Turns history rows and their times into the strings of exports and copied lines. Elapsed times
// are whole microseconds, split by division and remainder instead of floating point, so no digit
// is rounded. The sign is written first because -500 / 1000 is 0 and would lose it.
void AppendFixed(std::string &out, std::int64_t v, std::int64_t unit, int decimals) {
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
    // Masking with 1 keeps the index at 0 or 1.
    std::string s = SourceNames[row.SourceIndex() & 1];
    if (row.Live)
        s += " live";
    return s;
}

std::string WallClockText(std::int64_t unixUs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(unixUs / 1000);
    const int offset = t.offsetFromUtc() / 60; // minutes east of UTC
    // The parts are taken from the absolute value, as the sign is written apart: an offset of -210
    // gives -03:30.
    const int minutes = offset < 0 ? -offset : offset;
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toStdString() + (offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'))
               .toStdString();
}

std::string HexColumn(const TRowTexts &texts) {
    std::string hex = texts.Hex;
    while (!hex.empty() && hex.back() == ' ')
        hex.pop_back();
    return hex;
}

// texts must already describe this row; only the number, time and source are taken from the row
// itself.
void AppendCopyLine(std::string &out, const THistoryRow &row, const TRowTexts &texts, std::uint64_t firstUs) {
    text::AppendDec(out, static_cast<long long>(row.Number));
    out += '\t';
    AppendFixed(out, static_cast<std::int64_t>(row.TimeUs - firstUs), 1000, 3);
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
