// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display filter: one language for the History window's filter line and Find, and for
// korvane-decode --filter.
//
// Terms are separated by blanks; a row shows when every term holds, and a term after "-" must not
// hold. nm, pc (any case): the source. slot:A .. slot:D: a system-exclusive row whose slot column
// shows that slot. kind:K: the row's kind (RowKind) is K or starts with K and "/". bytes:P: hex byte
// pairs, "??" for any byte, found somewhere in the event's bytes. A value, and the sources, may list
// alternatives separated by commas (slot:A,B nm,pc). A word of letters followed by a colon that is
// no prefix (solt:A) is an error. Any other word, or text in double quotes (\" for a quote, \\ for
// a backslash): a case-insensitive part of the interpreted cell (ASCII letters folded); a bare word
// that is a kind's name (note-on, 17/P41) also holds where kind: with it would, so that a kind copied
// from the statistics finds its rows. Prefixes and hex take any case. Gap rows pass every filter.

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
    // lower case; Bytes: upper-case hex pairs and "??"; Text: the text as typed, then for a bare word
    // that names a kind the kind as Kind holds it (a quoted text is only a text).
    std::vector<std::string> Values;

    bool operator==(const TFilterTerm &o) const = default;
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

    bool Empty() const { return Terms_.empty(); }
    bool NeedsCell() const { return !Texts_.empty(); }
    bool operator==(const TDisplayFilter &o) const { return Terms_ == o.Terms_; }

    // The cheap terms first; NeedsCell when they hold and text terms remain. kind: the row's kind
    // when a term needed it (else empty), for MatchesCell.
    TFilterVerdict Decide(const TEventView &event, TRowKind &kind) const;
    TFilterVerdict Decide(const TEventView &event) const {
        TRowKind kind;
        return Decide(event, kind);
    }
    // The text terms against the row's interpreted cell; kind: as Decide gave it (a row without a
    // kind, such as a gap, needs none).
    bool MatchesCell(std::string_view cell, const TRowKind &kind = {}) const;
    // Both steps; cell() makes the row's cell (a std::string_view or std::string) when needed.
    template <class CellOf> bool Matches(const TEventView &event, CellOf &&cell) const {
        TRowKind kind;
        switch (Decide(event, kind)) {
        case TFilterVerdict::Shown:
            return true;
        case TFilterVerdict::Hidden:
            return false;
        case TFilterVerdict::NeedsCell:
            break;
        }
        return MatchesCell(cell(), kind);
    }

    // The terms in the order typed.
    const std::vector<TFilterTerm> &Terms() const { return Terms_; }

private:
    // A term made ready for matching: byte patterns with -1 for any byte, texts folded.
    struct TCompiled {
        TFilterTermKind Kind;
        bool Negated;
        std::uint8_t Sources;                         // Source: bit 0 pc, bit 1 nm
        std::string Slots;                            // Slot: the letters
        std::vector<std::string> Kinds;               // Kind; Text: the kind a bare word names
        std::vector<std::vector<std::int16_t>> Bytes; // Bytes
        std::string Folded;                           // Text
    };
    static TCompiled Compile(const TFilterTerm &term);
    bool Holds(const TCompiled &term, const TEventView &event, TRowKind &kind, bool &kindKnown) const;

    std::vector<TFilterTerm> Terms_;
    std::vector<TCompiled> Cheap_; // source, slot, kind, bytes, in the order typed
    std::vector<TCompiled> Texts_;
    bool NeedsKind_ = false;     // a slot: or kind: term
    bool TextNeedsKind_ = false; // a bare word that names a kind
};

// Parses text into a new filter; throws nothing. Convenience for tools and tests.
TFilterParse ParseDisplayFilter(std::string_view text, TDisplayFilter &filter);
