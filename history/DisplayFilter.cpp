// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayFilter.h"

#include "HexText.h"

#include <algorithm>
#include <cstring>

namespace {

// Parses a filter line into terms, compiles them for matching and decides which event rows to
// show. Every term must hold, the comma-separated values in a term are alternatives, and a leading
// '-' reverses the term. Decide settles what it can from the event itself; when it answers
// NeedsCell, the row's text has to go to MatchesCell together with the kind Decide filled in.
// Print turns the terms back into text that Parse reads as the same terms.
constexpr const char *kChannelKinds[] = {"note-off",       "note-on",        "poly-key-pressure",
                                         "control-change", "program-change", "channel-pressure",
                                         "pitch-bend"};

// Changes ASCII letters only, whatever the locale. Other bytes pass through, so UTF-8 text stays
// intact and the length is unchanged, which lets Parse use offsets in a folded word as offsets in
// the original.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Folded(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = Lower(c);
    return out;
}

// Only s is folded; the prefix must already be in lower case, as the names in kPrefixes are.
bool StartsWithFolded(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != prefix[i])
            return false;
    return true;
}

bool IsBlank(char c) {
    return IsSpace(c);
}

// Where a byte offset is for the user: characters, not bytes, from 1.
int ColumnOf(std::string_view text, std::size_t offset) {
    int column = 1;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. In "é solt:A" the s is
    // at byte offset 3, after two bytes for é and a blank, and the result is column 3.
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++column;
    return column;
}

struct TPrefix {
    const char *Name;
    TFilterTermKind Kind;
};
// Sources and plain texts have no entry because Parse recognises them by their form. A new prefix
// must also be added to kKnownPrefixes, which the error message quotes.
constexpr TPrefix kPrefixes[] = {
    {"slot:", TFilterTermKind::Slot}, {"kind:", TFilterTermKind::Kind}, {"bytes:", TFilterTermKind::Bytes}};
constexpr const char *kKnownPrefixes = "slot:, kind: and bytes:";

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A word of letters and a colon: meant as a prefix, known or not ("solt:A").
bool LooksLikePrefix(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size() && IsLetter(word[i]))
        ++i;
    // At least one letter must come before the colon, so "12:30" is an ordinary text to find.
    return i > 0 && i < word.size() && word[i] == ':';
}

bool IsSource(std::string_view folded) {
    return folded == "nm" || folded == "pc";
}

// "nm", "pc" or a comma list that starts with one ("nm,pc"): a source term.
bool LooksLikeSources(std::string_view folded) {
    // Only the first item is tested. "nm,foo" therefore counts as a source list, and Parse reports
    // foo as an unknown source instead of searching for the whole word.
    return IsSource(folded.substr(0, folded.find(',')));
}

// "13", "13/40", "17/P41/0A" (any case) in upper case, or a channel message's name in lower case;
// empty when it is neither.
std::string NormalKind(std::string_view v) {
    const std::string lower = Folded(v);
    for (const char *name : kChannelKinds)
        if (lower == name)
            return lower;
    std::string out;
    std::size_t i = 0;
    // Appends two hex digits in upper case and moves past them, or returns false with nothing
    // consumed.
    const auto hexPair = [&] {
        if (i + 2 > v.size() || HexValue(v[i]) < 0 || HexValue(v[i + 1]) < 0)
            return false;
        out += Upper(v[i]);
        out += Upper(v[i + 1]);
        i += 2;
        return true;
    };
    if (!hexPair())
        return {};
    // Each further part is a slash, an optional P and a hex pair. "17/p41/0a" becomes "17/P41/0A",
    // while "13/" and "13/4" give an empty result because the pair is incomplete.
    while (i < v.size()) {
        if (v[i] != '/')
            return {};
        out += '/';
        ++i;
        if (i < v.size() && (v[i] == 'P' || v[i] == 'p')) {
            out += 'P';
            ++i;
        }
        if (!hexPair())
            return {};
    }
    return out;
}

// An error in a bytes: value, or empty with the value in upper case in out.
std::string CheckBytes(std::string_view v, std::string &out, std::size_t &bad) {
    // On an error, bad is an index into v that the caller adds to the value's own offset, and out
    // may be partly filled and must not be used.
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '?' && HexValue(v[i]) < 0) {
            bad = i;
            return std::string("'") + v[i] + "' is not a hex digit or ?";
        }
        out += Upper(v[i]);
    }
    if (v.size() % 2 != 0) {
        bad = v.size() - 1;
        return "an odd number of digits: bytes: takes whole byte pairs";
    }
    // The length is even here, so v[i + 1] exists. A pair is two digits or two question marks:
    // "4?" is refused, since matching works on whole bytes.
    for (std::size_t i = 0; i < v.size(); i += 2) {
        if ((v[i] == '?') != (v[i + 1] == '?')) {
            bad = i;
            return "?? stands for a whole byte: '" + std::string(v.substr(i, 2)) + "'";
        }
    }
    return {};
}

// Whether a text term can be printed as a bare word and read back as the same term: a bare word
// that names a kind matches the kind too, so a text without the kind is quoted.
bool BareTextIsSafe(const TFilterTerm &t) {
    const std::string_view text = t.Values[0];
    // Parse would take a leading '-' as a negation, and an empty text has no bare form at all.
    if (text.empty() || text[0] == '-')
        return false;
    for (const char c : text)
        if (IsBlank(c) || c == '"')
            return false;
    // Such a word would come back as a source list or a prefix term, or as an error.
    if (LooksLikeSources(Folded(text)) || LooksLikePrefix(text))
        return false;
    // A bare 13 is stored as two values, the text and the kind; a quoted "13" has the text alone.
    // Printing the second one bare would make it match the kind as well, so it needs its quotes.
    return t.Values.size() > 1 || NormalKind(text).empty();
}

} // namespace

std::string TFilterError::Text() const {
    return "column " + std::to_string(Column) + ": " + Message;
}

TFilterParse TDisplayFilter::Parse(std::string_view text) {
    std::vector<TFilterTerm> terms;
    // Takes a byte offset into the whole text, so code that works inside a word must add the
    // word's start first.
    const auto fail = [&](std::size_t at, std::string message) {
        return TFilterParse{false, TFilterError{std::move(message), ColumnOf(text, at)}};
    };
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i >= text.size())
            break;
        TFilterTerm term;
        const std::size_t start = i;
        if (text[i] == '-') {
            term.Negated = true;
            ++i;
            if (i >= text.size() || IsBlank(text[i]))
                return fail(start, "a bare '-': write the term it leaves out right after it");
        }
        if (text[i] == '"') {
            const std::size_t quote = i++;
            std::string value;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash escapes only a quote or another backslash. Before any other
                // character it is kept as typed, so "a\b" holds three characters.
                if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\'))
                    value += text[i++];
                else
                    value += c;
            }
            if (!closed)
                return fail(quote, "the quote is not closed");
            if (i < text.size() && !IsBlank(text[i]))
                return fail(i, "a blank must follow the closing quote");
            if (value.empty())
                return fail(quote, "an empty text in quotes");
            // Only the text is stored, without a kind, which is how quotes make a word match by
            // text alone.
            term.Kind = TFilterTermKind::Text;
            term.Values.push_back(std::move(value));
            terms.push_back(std::move(term));
            continue;
        }
        const std::size_t wordAt = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        const std::string_view word = text.substr(wordAt, i - wordAt);
        const std::string folded = Folded(word);
        // Tested before the prefixes. From here on, at counts from the start of the word, not of
        // the whole text.
        if (LooksLikeSources(folded)) {
            term.Kind = TFilterTermKind::Source;
            std::size_t at = 0;
            while (true) {
                // Without another comma, find gives npos and min turns it into the end of the
                // word.
                const std::size_t end = std::min(folded.find(',', at), folded.size());
                const std::string_view v = std::string_view(folded).substr(at, end - at);
                if (v.empty())
                    return fail(wordAt + at, "an empty alternative in a list of sources");
                if (!IsSource(v))
                    return fail(wordAt + at, "unknown source '" + std::string(word.substr(at, end - at)) +
                                                 "': a source is nm or pc");
                term.Values.emplace_back(v);
                if (end == folded.size())
                    break;
                // Catches a trailing comma: for "nm," the comma is at 2 and at becomes 3, the size
                // of the word. The error points to the comma.
                at = end + 1;
                if (at == folded.size())
                    return fail(wordAt + end, "an empty alternative in a list of sources");
            }
            terms.push_back(std::move(term));
            continue;
        }
        const TPrefix *prefix = nullptr;
        for (const TPrefix &p : kPrefixes)
            if (StartsWithFolded(word, p.Name))
                prefix = &p;
        if (!prefix && LooksLikePrefix(word))
            return fail(wordAt, "unknown prefix '" + std::string(word.substr(0, word.find(':') + 1)) +
                                    "': the prefixes are " + kKnownPrefixes +
                                    " (a text with a colon goes in quotes)");
        if (!prefix) { // a text to find, and a kind when it names one
            term.Kind = TFilterTermKind::Text;
            // Kept in the case it was typed in, so Print can show it unchanged; Compile makes the
            // folded copy for searching.
            term.Values.emplace_back(word);
            std::string kind = NormalKind(word);
            if (!kind.empty())
                term.Values.push_back(std::move(kind));
            terms.push_back(std::move(term));
            continue;
        }
        term.Kind = prefix->Kind;
        const std::string_view name(prefix->Name, std::strlen(prefix->Name) - 1);
        // Here at is an offset into the whole text, and i is already the end of the word.
        std::size_t at = wordAt + std::strlen(prefix->Name);
        if (at == i)
            return fail(at, std::string(name) + ": needs a value");
        // Takes one alternative per pass and stores it in its normal form, so "kind:13/4a,NOTE-ON"
        // gives "13/4A" and "note-on".
        while (true) {
            std::size_t end = at;
            while (end < i && text[end] != ',')
                ++end;
            const std::string_view v = text.substr(at, end - at);
            if (v.empty())
                return fail(at, "an empty alternative in " + std::string(name) + ":");
            std::string normal;
            switch (term.Kind) {
            case TFilterTermKind::Slot:
                if (v.size() != 1 || Upper(v[0]) < 'A' || Upper(v[0]) > 'D')
                    return fail(at, "unknown slot '" + std::string(v) + "': slot takes A, B, C or D");
                normal = std::string(1, Upper(v[0]));
                break;
            case TFilterTermKind::Kind:
                normal = NormalKind(v);
                if (normal.empty())
                    return fail(at, "bad kind '" + std::string(v) +
                                        "': a kind is an opcode's two hex digits and the bytes it dispatches "
                                        "on (13/40, 17/P41/0A), or a channel message (note-on)");
                break;
            default: {
                std::size_t bad = 0;
                const std::string error = CheckBytes(v, normal, bad);
                if (!error.empty())
                    return fail(at + bad, "bytes:" + std::string(v) + ": " + error);
                break;
            }
            }
            term.Values.push_back(std::move(normal));
            if (end == i)
                break;
            at = end + 1;
            if (at == i)
                return fail(end, "an empty alternative in " + std::string(name) + ":");
        }
        terms.push_back(std::move(term));
    }

    // The filter is changed only from here on, once the whole text has parsed. Every error returns
    // earlier and leaves the previous terms in force. A blank text gets here with no terms, which
    // shows every row.
    Terms_ = std::move(terms);
    Cheap_.clear();
    Texts_.clear();
    NeedsKind_ = TextNeedsKind_ = false;
    for (const TFilterTerm &t : Terms_) {
        (t.Kind == TFilterTermKind::Text ? Texts_ : Cheap_).push_back(Compile(t));
        NeedsKind_ = NeedsKind_ || t.Kind == TFilterTermKind::Slot || t.Kind == TFilterTermKind::Kind;
        // A text term has a second value only when its word also names a kind. This flag lets
        // Decide skip working out the kind when no text term could use it.
        TextNeedsKind_ = TextNeedsKind_ || (t.Kind == TFilterTermKind::Text && t.Values.size() > 1);
    }
    // The cheapest first: the source is a bit, the kind a walk of a table, bytes a search.
    std::stable_sort(Cheap_.begin(), Cheap_.end(),
                     [](const TCompiled &a, const TCompiled &b) { return a.Kind < b.Kind; });
    return {true, {}};
}

TDisplayFilter::TCompiled TDisplayFilter::Compile(const TFilterTerm &t) {
    TCompiled c{t.Kind, t.Negated, 0, {}, {}, {}, {}};
    switch (t.Kind) {
    case TFilterTermKind::Source:
        // Bit 0 is pc and bit 1 is nm, the positions Holds picks by source index; "nm,pc" gives 3.
        for (const std::string &v : t.Values)
            c.Sources |= v == "nm" ? 2 : 1;
        break;
    case TFilterTermKind::Slot:
        for (const std::string &v : t.Values)
            c.Slots += v[0];
        break;
    case TFilterTermKind::Kind:
        c.Kinds = t.Values;
        break;
    case TFilterTermKind::Bytes:
        for (const std::string &v : t.Values) {
            std::vector<std::int16_t> pattern;
            for (std::size_t i = 0; i < v.size(); i += 2)
                pattern.push_back(v[i] == '?'
                                      ? std::int16_t{-1}
                                      : static_cast<std::int16_t>(HexValue(v[i]) * 16 + HexValue(v[i + 1])));
            c.Bytes.push_back(std::move(pattern));
        }
        break;
    case TFilterTermKind::Text:
        c.Folded = Folded(t.Values[0]);
        // Copies the kind if the word named one, so a text term has at most one entry here and the
        // matching code looks at Kinds[0] alone.
        c.Kinds.assign(t.Values.begin() + 1, t.Values.end());
        break;
    }
    return c;
}

namespace {

// Looks for the pattern at any position in the event's bytes, with negative entries matching any
// byte.
bool Contains(const std::uint8_t *bytes, std::size_t size, const std::vector<std::int16_t> &pattern) {
    const std::size_t n = pattern.size();
    // Also keeps size - n below from wrapping around, as both are unsigned.
    if (n > size)
        return false;
    // Search for the first byte that is not a wildcard, then compare the rest.
    std::size_t anchor = 0;
    while (anchor < n && pattern[anchor] < 0)
        ++anchor;
    if (anchor == n)
        return true; // only wildcards: any event that long
    const auto first = static_cast<std::uint8_t>(pattern[anchor]);
    const std::uint8_t *p = bytes + anchor;
    // With 8 bytes, a pattern of 3 and the anchor at 1, last is bytes + 6: the match then starts
    // at 5 and ends on byte 7, the final one.
    const std::uint8_t *const last = bytes + (size - n) + anchor; // the last place the anchor may be
    while (p <= last) {
        p = static_cast<const std::uint8_t *>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
        if (!p)
            return false;
        const std::uint8_t *start = p - anchor;
        // The entries before the anchor are all wildcards, so comparing starts just after it.
        std::size_t k = anchor + 1;
        while (k < n && (pattern[k] < 0 || start[k] == pattern[k]))
            ++k;
        if (k == n)
            return true;
        ++p;
    }
    return false;
}

// True for the same kind or a more general one that ends at a slash: "13" matches "13" and
// "13/40", but "13/40" does not match a row whose kind is just "13".
bool KindMatches(std::string_view kind, const std::string &want) {
    return kind.size() >= want.size() && kind.compare(0, want.size(), want) == 0 &&
           (kind.size() == want.size() || kind[want.size()] == '/');
}

} // namespace

// Says whether the term holds before any negation, which the caller applies. The kind is worked
// out at the first slot or kind term and kept in kind and kindKnown, so later terms for the same
// event reuse it.
bool TDisplayFilter::Holds(const TCompiled &t, const TEventView &e, TRowKind &kind, bool &kindKnown) const {
    if ((t.Kind == TFilterTermKind::Slot || t.Kind == TFilterTermKind::Kind) && !kindKnown) {
        kind = RowKind(e);
        kindKnown = true;
    }
    switch (t.Kind) {
    case TFilterTermKind::Source:
        // Index 1 tests the nm bit and index 0 the pc bit; the mask keeps the shift to those two.
        return (t.Sources >> (e.SourceIndex & 1) & 1) != 0;
    case TFilterTermKind::Slot:
        // A row with slot 0 has no slot and matches no slot term, so slot:A hides it and -slot:A
        // lets it through.
        return kind.Slot != 0 && t.Slots.find(kind.Slot) != std::string::npos;
    case TFilterTermKind::Kind:
        return std::any_of(t.Kinds.begin(), t.Kinds.end(),
                           [&](const std::string &k) { return KindMatches(kind.View(), k); });
    case TFilterTermKind::Bytes:
        return std::any_of(t.Bytes.begin(), t.Bytes.end(),
                           [&](const std::vector<std::int16_t> &p) { return Contains(e.Bytes, e.Size, p); });
    // Text terms are kept in Texts_, and Decide passes only the terms of Cheap_ to this method.
    case TFilterTermKind::Text:
        break;
    }
    return true;
}

TFilterVerdict TDisplayFilter::Decide(const TEventView &event, TRowKind &kind) const {
    // Clears what an earlier row may have left in the caller's variable. It stays empty if no term
    // needs the kind, and MatchesCell then has no kinds to compare.
    kind = {};
    // Gaps are shown whatever the filter says, negated terms included.
    if (event.IsGap())
        return TFilterVerdict::Shown;
    bool kindKnown = false;
    // A plain term fails when it does not hold and a negated one when it does, so both cases are
    // one comparison. The first failure hides the row and spares the costlier terms after it.
    for (const TCompiled &t : Cheap_)
        if (Holds(t, event, kind, kindKnown) == t.Negated)
            return TFilterVerdict::Hidden;
    if (Texts_.empty())
        return TFilterVerdict::Shown;
    if (!TextNeedsKind_)
        return TFilterVerdict::NeedsCell;
    if (!kindKnown)
        kind = RowKind(event);
    // A word whose kind the row has holds whatever the cell says: the cell is needed only for the
    // others.
    bool needsCell = false;
    // On a row of kind 13/40 the word 13 is settled without the text, and -13 hides the row. The
    // loop goes on after needsCell is set, because a later negated word may still hide the row and
    // save building its text.
    for (const TCompiled &t : Texts_) {
        if (t.Kinds.empty() || !KindMatches(kind.View(), t.Kinds[0]))
            needsCell = true;
        else if (t.Negated)
            return TFilterVerdict::Hidden;
    }
    return needsCell ? TFilterVerdict::NeedsCell : TFilterVerdict::Shown;
}

// Tests the text terms alone, so it completes a NeedsCell verdict and does not replace Decide. The
// kind must be the one Decide filled in for the same row.
bool TDisplayFilter::MatchesCell(std::string_view cell, const TRowKind &kind) const {
    if (Texts_.empty())
        return true;
    // Reusing the buffer avoids an allocation for each row, and having one per thread lets several
    // threads match at once.
    thread_local std::string folded;
    folded.assign(cell);
    for (char &c : folded)
        c = Lower(c);
    for (const TCompiled &t : Texts_) {
        // A word that names a kind holds if either the kind or the text matches; a negated one
        // therefore needs both to miss.
        const bool holds = (!t.Kinds.empty() && KindMatches(kind.View(), t.Kinds[0])) ||
                           folded.find(t.Folded) != std::string::npos;
        if (holds == t.Negated)
            return false;
    }
    return true;
}

std::string TDisplayFilter::Print() const {
    std::string out;
    for (const TFilterTerm &t : Terms_) {
        if (!out.empty())
            out += ' ';
        if (t.Negated)
            out += '-';
        switch (t.Kind) {
        case TFilterTermKind::Source:
            // Sources are written without a prefix, as a bare list such as nm,pc.
            break;
        case TFilterTermKind::Slot:
            out += "slot:";
            break;
        case TFilterTermKind::Kind:
            out += "kind:";
            break;
        case TFilterTermKind::Bytes:
            out += "bytes:";
            break;
        case TFilterTermKind::Text:
            if (BareTextIsSafe(t)) {
                out += t.Values[0];
            } else {
                out += '"';
                for (const char c : t.Values[0]) {
                    // Escapes the two characters that Parse unescapes inside quotes.
                    if (c == '"' || c == '\\')
                        out += '\\';
                    out += c;
                }
                out += '"';
            }
            // Skips the value list below: a text term's second value is the kind Parse derives
            // from the word again, so printing it would add something the user did not write.
            continue;
        }
        for (std::size_t i = 0; i < t.Values.size(); ++i) {
            if (i > 0)
                out += ',';
            out += t.Values[i];
        }
    }
    return out;
}

TFilterParse ParseDisplayFilter(std::string_view text, TDisplayFilter &filter) {
    return filter.Parse(text);
}
