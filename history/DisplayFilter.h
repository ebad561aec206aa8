// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display filter: one language for the History window's filter line and Find, and for
// korvane-decode --filter.
//
// Terms are separated by blanks; a row shows when every term holds, and a term after "-" must not
// hold. nm, pc (any case): the source. slot:A .. slot:D: a system-exclusive row whose slot column
// shows that slot. kind:K: the row's kind (RowKind) is K or starts with K and "/". bytes:P: hex byte
// pairs, "??" for any byte, found somewhere in the event's bytes. A value may list alternatives
// separated by commas (slot:A,B). Any other word, or text in double quotes (\" for a quote, \\ for
// a backslash): a case-insensitive part of the interpreted cell (ASCII letters folded). Prefixes and
// hex take any case. Gap rows pass every filter.

#include "EventView.h"
#include "RowKind.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TFilterTermKind : std::uint8_t { Source, Slot, Kind, Bytes, Text };

struct TFilterTerm {
    TFilterTermKind Kind = TFilterTermKind::Text;
    bool Negated = false;
    // Source: "nm" or "pc"; Slot: "A".."D"; Kind: upper-case hex or a channel message's name in
    // lower case; Bytes: upper-case hex pairs and "??"; Text: as typed (Folded for matching).
    std::vector<std::string> Values;
    std::vector<std::string> Folded; // Text: the values with ASCII letters in lower case

    bool operator==(const TFilterTerm &o) const {
        return Kind == o.Kind && Negated == o.Negated && Values == o.Values;
    }
};

// A bad expression: what is wrong and where (1-based column of the character).
struct TFilterError {
    std::string Message;
    int Column = 0;
    // "column 7: unknown slot 'E': slot takes A, B, C or D"
    std::string Text() const;
};

class TDisplayFilter;

struct TFilterParse {
    bool Ok = false;
    TFilterError Error; // when not Ok
};

// What the cheap terms (source, slot, kind, bytes) decide without the row's text.
enum class TFilterVerdict : std::uint8_t { Shown, Hidden, NeedsCell };

class TDisplayFilter {
public:
    // The empty filter: every row shows.
    TDisplayFilter() = default;

    // Parses text; on an error the filter is left as it was.
    TFilterParse Parse(std::string_view text);
    // The expression back as text, in a normal form that Parse reads into the same filter.
    std::string Print() const;

    bool Empty() const { return Cheap_.empty() && Text_.empty(); }
    bool NeedsCell() const { return !Text_.empty(); }
    bool operator==(const TDisplayFilter &o) const { return Cheap_ == o.Cheap_ && Text_ == o.Text_; }

    // The cheap terms first; NeedsCell when they hold and text terms remain.
    TFilterVerdict Decide(const TEventView &event) const;
    // The text terms against the row's interpreted cell.
    bool MatchesCell(std::string_view cell) const;
    // Both steps; cell() makes the row's cell (a std::string_view or std::string) when needed.
    template <class CellOf> bool Matches(const TEventView &event, CellOf &&cell) const {
        switch (Decide(event)) {
        case TFilterVerdict::Shown: return true;
        case TFilterVerdict::Hidden: return false;
        case TFilterVerdict::NeedsCell: break;
        }
        return MatchesCell(cell());
    }

    // The terms in the order typed (for showing or tests).
    std::vector<TFilterTerm> Terms() const;

private:
    std::vector<TFilterTerm> Cheap_; // source, slot, kind, bytes
    std::vector<TFilterTerm> Text_;
    std::vector<std::uint8_t> Order_; // 0: the next cheap term, 1: the next text term, in typed order
};

// Parses text into a new filter; throws nothing. Convenience for tools and tests.
TFilterParse ParseDisplayFilter(std::string_view text, TDisplayFilter &filter);
