// SPDX-License-Identifier: GPL-3.0-or-later
#include "FindMatch.h"

#include "RowScan.h" // FilterShows

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The blanks trimmed from either end: the ASCII ones and Unicode's separators (as UTF-8).
constexpr std::array<std::string_view, 18> kWideBlanks = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F"};
constexpr std::string_view kIdeographicBlank = "\xE3\x80\x80";

bool IsAsciiBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view t) {
    for (bool again = true; again && !t.empty();) {
        again = false;
        if (IsAsciiBlank(t.front())) {
            t.remove_prefix(1);
            again = true;
            continue;
        }
        for (const std::string_view b : kWideBlanks)
            if (t.starts_with(b)) {
                t.remove_prefix(b.size());
                again = true;
                break;
            }
        if (!again && t.starts_with(kIdeographicBlank)) {
            t.remove_prefix(kIdeographicBlank.size());
            again = true;
        }
    }
    for (bool again = true; again && !t.empty();) {
        again = false;
        if (IsAsciiBlank(t.back())) {
            t.remove_suffix(1);
            again = true;
            continue;
        }
        for (const std::string_view b : kWideBlanks)
            if (t.ends_with(b)) {
                t.remove_suffix(b.size());
                again = true;
                break;
            }
        if (!again && t.ends_with(kIdeographicBlank)) {
            t.remove_suffix(kIdeographicBlank.size());
            again = true;
        }
    }
    return t;
}

std::size_t SkipDigits(std::string_view t, std::size_t i) {
    while (i < t.size() && IsDigit(t[i]))
        ++i;
    return i;
}

// The end of a decimal number from i: digits with an optional fraction ("12", "12.", "12.5"), or
// with leadingPoint also ".5"; kNone when there is none.
std::size_t NumberEnd(std::string_view t, std::size_t i, bool leadingPoint) {
    std::size_t j = SkipDigits(t, i);
    if (j > i)
        return j < t.size() && t[j] == '.' ? SkipDigits(t, j + 1) : j;
    if (leadingPoint && i < t.size() && t[i] == '.' && (j = SkipDigits(t, i + 1)) > i + 1)
        return j;
    return kNone;
}

// The value of a number NumberEnd found (0 for none): correctly rounded; too large is infinite,
// too small to tell from 0 is 0.
double Value(std::string_view number) {
    if (number.empty())
        return 0;
    double v = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (error == std::errc::result_out_of_range) {
        const std::string_view whole = number.substr(0, number.find('.'));
        return whole.find_first_not_of('0') == kNone ? 0 : std::numeric_limits<double>::infinity();
    }
    return v;
}

// "s" in any case, also the long s "ſ" that is its other small form.
std::size_t SecondsUnitEnd(std::string_view t, std::size_t i) {
    if (i < t.size() && (t[i] == 's' || t[i] == 'S'))
        return i + 1;
    if (t.substr(i).starts_with("\xC5\xBF"))
        return i + 2;
    return kNone;
}

// "12.5s", "12.5 S", "1500ms", ".25s": the number, and whether the unit is milliseconds.
bool ReadWithUnit(std::string_view t, double &seconds) {
    const std::size_t end = NumberEnd(t, 0, true);
    if (end == kNone)
        return false;
    std::size_t i = end;
    while (i < t.size() && IsAsciiBlank(t[i]))
        ++i;
    bool ms = false;
    if (i < t.size() && (t[i] == 'm' || t[i] == 'M')) {
        ms = true;
        ++i;
    }
    if (SecondsUnitEnd(t, i) != t.size())
        return false;
    seconds = Value(t.substr(0, end));
    if (ms)
        seconds /= 1000;
    return true;
}

// "1:02.5" or "1:02:03".
bool ReadClock(std::string_view t, double &seconds) {
    std::string_view part[3];
    int parts = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t end = SkipDigits(t, i);
        if (end == i)
            return false;
        if (end < t.size() && t[end] == ':') {
            if (parts == 2)
                return false;
            part[parts++] = t.substr(i, end - i);
            i = end + 1;
            continue;
        }
        // The last: seconds, with an optional fraction.
        const std::size_t last = NumberEnd(t, i, false);
        if (parts == 0 || last != t.size())
            return false;
        part[parts++] = t.substr(i);
        break;
    }
    const std::string_view hours = parts == 3 ? part[0] : std::string_view();
    const std::string_view minutes = part[parts - 2], secs = part[parts - 1];
    seconds = Value(hours) * 3600 + Value(minutes) * 60 + Value(secs);
    return true;
}

} // namespace

bool ParseFindTime(const std::string &text, std::int64_t &us) {
    const std::string_view t = Trimmed(text);
    double seconds = 0;
    if (!ReadWithUnit(t, seconds) && !ReadClock(t, seconds))
        return false;
    if (!std::isfinite(seconds) || seconds > 1e12)
        return false;
    us = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    return true;
}

bool FindMatches(const TDisplayFilter &filter, const TEventView &row, TRowTexts &texts) {
    if (!row.IsGap())
        return FilterShows(filter, row, texts);
    // Gap rows pass every display filter, so that none hides a loss; Find stops at one only when
    // the text asked for is in it ("gap", "dropped").
    if (!filter.NeedsCell())
        return false;
    DescribeRow(row, texts, RowCell);
    return filter.MatchesCell(texts.Cell);
}
