// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionStats.h"

#include "DisplayFilter.h"
#include "MidiEvent.h"
#include "RowKind.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

// Counts rows into lines, one per source and text, and renders those lines for output or as
// display filters. A row is first reduced to a fixed-size key, which a hash table of slots maps to
// one position in two parallel arrays of keys and lines, kept in the order of first rows. Each
// line also carries the counts of its first, last and busiest second, enough to merge statistics
// taken over consecutive parts of a session. Such parts must be appended in row order and share
// one origin.
void SetText(TStatsKey &k, std::string_view s) {
    // The text is cut to the 20 bytes of the key and gets no terminator; Size alone bounds it.
    k.Size = static_cast<std::uint8_t>(std::min(s.size(), sizeof k.Text));
    std::memcpy(k.Text, s.data(), k.Size);
}

// Takes in source and text only, the fields operator== compares, so that equal keys hash alike.
std::size_t HashOf(const TStatsKey &k) {
    std::size_t h = 1469598103934665603ull ^ k.SourceIndex;
    for (std::uint8_t i = 0; i < k.Size; ++i)
        h = (h ^ static_cast<unsigned char>(k.Text[i])) * 1099511628211ull;
    // Folds high bits down, since Find keeps only the low bits of the hash.
    return h ^ (h >> 29);
}

// Counts a row in the one-second bin `second` of its line. Rows of a line come in time order, nearly:
// one a little earlier than the last counts in the last bin.
void CountInSecond(TStatsLine &line, std::uint64_t second) {
    if (line.LastSecondCount == 0) {
        line.FirstSecond = line.LastSecond = second;
        line.FirstSecondCount = line.LastSecondCount = 1;
    } else if (second <= line.LastSecond) {
        // After a row of second 7, one of second 6 counts in 7 too, so a bin once left is never
        // reopened.
        ++line.LastSecondCount;
        // While the line has a single bin, its first and last counts describe the same second and
        // must stay equal.
        if (line.FirstSecond == line.LastSecond)
            line.FirstSecondCount = line.LastSecondCount;
    } else {
        line.LastSecond = second;
        line.LastSecondCount = 1;
    }
    line.PeakCount = std::max(line.PeakCount, line.LastSecondCount);
}

// Joins the bins of a later part of a line to the line's: where the later part begins in the
// second this one ends in, that second holds the rows of both.
void JoinSeconds(TStatsLine &line, const TStatsLine &later) {
    if (later.LastSecondCount == 0)
        return;
    if (line.LastSecondCount == 0) {
        line.FirstSecond = later.FirstSecond;
        line.FirstSecondCount = later.FirstSecondCount;
        line.LastSecond = later.LastSecond;
        line.LastSecondCount = later.LastSecondCount;
        line.PeakCount = later.PeakCount;
        return;
    }
    line.PeakCount = std::max(line.PeakCount, later.PeakCount);
    // No second is shared: the later part only moves the end of the line.
    if (later.FirstSecond > line.LastSecond) {
        line.LastSecond = later.LastSecond;
        line.LastSecondCount = later.LastSecondCount;
        return;
    }
    // A line ending in second 12 with 30 rows and a later part beginning there with 25 give 55, a
    // peak that neither part could see alone.
    const std::uint64_t joined = line.LastSecondCount + later.FirstSecondCount;
    line.PeakCount = std::max(line.PeakCount, joined);
    if (line.FirstSecond == line.LastSecond)
        line.FirstSecondCount = joined;
    if (later.FirstSecond == later.LastSecond) {
        line.LastSecondCount = joined;
    } else {
        line.LastSecond = later.LastSecond;
        line.LastSecondCount = later.LastSecondCount;
    }
}

} // namespace

TStatsKey StatsKeyOf(const TEventView &row) {
    TStatsKey k;
    k.SourceIndex = row.SourceIndex & 1;
    // Tested before the size, so that a gap is never named a short sysex.
    if (row.IsGap()) {
        SetText(k, "(gap)");
        return k;
    }
    if (row.Size == 0) { // only a sysex comes without bytes
        SetText(k, "(sysex too short)");
        return k;
    }
    const TRowKind kind = RowKind(row);
    if (!kind.Empty()) {
        SetText(k, kind.View());
        k.HasKind = true;
        k.Unknown = kind.Unknown;
        return k;
    }
    // What the row's cell says it is, decided the way the cell is.
    const std::uint8_t status = row.Bytes[0];
    // The high bit is clear, so the row begins with a data byte and not with the F0 that opens a
    // sysex.
    if (status < 0x80) {
        SetText(k, "(sysex piece)");
    } else if (status == 0xF0) {
        SetText(k, row.Size < 6 ? "(sysex too short)" : "(range error)");
    } else {
        // The dots sit at indexes 16 and 17: status F2 gives "(system message F2)", 19 characters,
        // which the key holds uncut.
        char text[] = "(system message ..)";
        text[16] = text::kHexDigits[status >> 4];
        text[17] = text::kHexDigits[status & 15];
        SetText(k, text);
    }
    return k;
}

double TStatsLine::RatePerSecond() const {
    // kNoTimeUs is the largest value, so a line whose first row had no time already fails LastUs
    // <= FirstUs.
    if (Count < 2 || LastUs <= FirstUs || LastUs == kNoTimeUs)
        return 0;
    // Count rows have Count - 1 intervals between them: 11 rows over 2,000,000 us give 10 * 1e6 /
    // 2e6 = 5 per second.
    return static_cast<double>(Count - 1) * 1e6 / static_cast<double>(LastUs - FirstUs);
}

bool StatsOrder(const TStatsLine &a, const TStatsLine &b) {
    // Source index 1 is nm.
    return std::tuple(b.Count, b.SourceIndex, std::string_view(a.Kind)) <
           std::tuple(a.Count, a.SourceIndex, std::string_view(b.Kind));
}

std::size_t TSessionStats::Find(const TStatsKey &key) const {
    // The mask works only for a power-of-two size. Slots_ must not be empty here and must keep a
    // free slot, which is what ends the probe for an absent key.
    const std::size_t mask = Slots_.size() - 1;
    for (std::size_t i = HashOf(key) & mask;; i = (i + 1) & mask) {
        const std::uint32_t s = Slots_[i];
        if (s == 0 || Keys_[s - 1] == key)
            return i;
    }
}

void TSessionStats::Grow() {
    // Doubling from 64 keeps the size a power of two. Lines and keys stay where they are; only the
    // slots are refilled, as their places depend on the mask.
    std::vector<std::uint32_t> old(std::max<std::size_t>(Slots_.size() * 2, 64), 0);
    Slots_.swap(old);
    for (std::uint32_t line = 0; line < Keys_.size(); ++line)
        Slots_[Find(Keys_[line])] = line + 1;
}

TStatsLine &TSessionStats::Add(const TEventView &row, std::uint64_t timeUs, THistoryNumber number) {
    return Add(StatsKeyOf(row), timeUs, number);
}

TStatsLine &TSessionStats::Add(const TStatsKey &key, std::uint64_t timeUs, THistoryNumber number) {
    ++Total_;
    const auto counted = [&](TStatsLine &line) -> TStatsLine & {
        // A row without a time adds to Count and Total_ but to no bin.
        if (timeUs != kNoTimeUs)
            CountInSecond(line, (timeUs > OriginUs_ ? timeUs - OriginUs_ : 0) / 1'000'000);
        return line;
    };
    // A repeat of the last key needs no hashing. The bounds test fails while there are no lines,
    // when LastLine_ is 0.
    if (LastLine_ < Keys_.size() && Keys_[LastLine_] == key) {
        TStatsLine &line = Lines_[LastLine_];
        ++line.Count;
        line.LastUs = timeUs;
        return counted(line);
    }
    // Must come before Find, as growing moves the slots. At most half of them are used: 64 slots
    // take 32 keys, and the 33rd (66 > 64) doubles the table.
    if ((Keys_.size() + 1) * 2 > Slots_.size())
        Grow();
    const std::size_t slot = Find(key);
    if (Slots_[slot] != 0) {
        LastLine_ = Slots_[slot] - 1;
        TStatsLine &line = Lines_[LastLine_];
        ++line.Count;
        line.LastUs = timeUs;
        return counted(line);
    }
    LastLine_ = static_cast<std::uint32_t>(Lines_.size());
    Slots_[slot] = LastLine_ + 1;
    // Keys_ and Lines_ grow in step so that one index serves both. Adding a line may move the
    // others, so a reference returned earlier must not be kept across calls.
    Keys_.push_back(key);
    TStatsLine &line = Lines_.emplace_back();
    line.SourceIndex = key.SourceIndex;
    line.Kind = key.View();
    line.HasKind = key.HasKind;
    line.Unknown = key.Unknown;
    line.Count = 1;
    line.FirstUs = line.LastUs = timeUs;
    line.FirstNumber = number;
    return counted(line);
}

void TSessionStats::Append(const TSessionStats &later) {
    for (std::size_t i = 0; i < later.Lines_.size(); ++i) {
        const TStatsLine &from = later.Lines_[i];
        if ((Keys_.size() + 1) * 2 > Slots_.size())
            Grow();
        const std::size_t slot = Find(later.Keys_[i]);
        if (Slots_[slot] != 0) {
            TStatsLine &line = Lines_[Slots_[slot] - 1];
            // FirstUs, FirstNumber and Meaning stay those of the earlier part, which holds the
            // line's first row.
            line.Count += from.Count;
            line.LastUs = from.LastUs;
            JoinSeconds(line, from);
            continue;
        }
        Slots_[slot] = static_cast<std::uint32_t>(Lines_.size() + 1);
        Keys_.push_back(later.Keys_[i]);
        Lines_.push_back(from);
    }
    Total_ += later.Total_;
}

void TSessionStats::Clear() {
    Lines_.clear();
    Keys_.clear();
    // With no slots left, the next Add grows the table before it probes. OriginUs_ is kept.
    Slots_.clear();
    LastLine_ = 0;
    Total_ = 0;
}

std::vector<TStatsLine> TSessionStats::Sorted() const {
    // Sorts a copy, because Slots_ refers to lines by their position in Lines_.
    std::vector<TStatsLine> out = Lines_;
    std::sort(out.begin(), out.end(), StatsOrder);
    return out;
}

void AppendMilliseconds(std::string &out, std::uint64_t us) {
    if (us == kNoTimeUs) {
        out += '-';
        return;
    }
    text::AppendDec(out, static_cast<long long>(us / 1000));
    out += '.';
    // Padded to three digits: 1500042 us gives "1500.042", not "1500.42".
    text::AppendDec(out, static_cast<long long>(us % 1000), 3);
}

void AppendStatsLine(std::string &out, const TStatsLine &line) {
    out += SourceNames[line.SourceIndex & 1];
    out += '\t';
    out += line.Kind;
    out += '\t';
    text::AppendDec(out, static_cast<long long>(line.Count));
    out += '\t';
    AppendMilliseconds(out, line.FirstUs);
    out += '\t';
    AppendMilliseconds(out, line.LastUs);
    out += '\t';
    out += line.Meaning;
    out += '\n';
}

namespace {

// The text as the filter prints itself, which its parser reads into the same filter.
std::string NormalForm(const std::string &text) {
    TDisplayFilter filter;
    // A text the parser does not accept is returned as it was built.
    return filter.Parse(text).Ok ? filter.Print() : text;
}

} // namespace

std::string FilterForLine(const TStatsLine &line) {
    std::string out = line.SourceIndex & 1 ? "nm " : "pc ";
    if (line.HasKind) {
        out += "kind:" + line.Kind;
        return NormalForm(out);
    }
    // "(sysex piece)": the words its rows' cells begin with; a gap's cell says "gap: ...".
    std::string text = line.Kind.size() > 2 ? line.Kind.substr(1, line.Kind.size() - 2) : line.Kind;
    if (text == "gap")
        text = "gap:";
    out += '"';
    // Quotes and backslashes are escaped so that they don't end the quoted text early.
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return NormalForm(out + '"');
}
