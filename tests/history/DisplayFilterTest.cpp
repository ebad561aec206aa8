// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayFilter.h"
#include "FilterRows.h"
#include "FilterScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks both sides of TDisplayFilter: what an expression parses and prints to, and which history
// rows it then shows. The table goes through Parse, Print and a second Parse, with no rows
// involved. The other two tests fill a store with AddFilterRows: one runs shared cases through
// FilterShows, the other asks what can be settled before a row's text is made.
struct ParseCase {
    const char *Text;
    const char *Printed; // nullptr: an error
    // Counted from 1. A missing value is reported one past the end: "nm slot:" has 8 characters
    // and gives 9. It is not read for cases that parse.
    int Column = 0;
    const char *Error = "";
};

// Printed is the normal form: single blanks, slots and hex digits in upper case, source and kind
// names in lower case. Quotes stay where the bare word would mean something else, as with "nm",
// and go where it would not, as with "a\b".
const ParseCase kParseCases[] = {
    {"", ""},
    {"  nm  ", "nm"},
    {"NM pc Pc", "nm pc pc"},
    {"-nm", "-nm"},
    {"slot:a,B", "slot:A,B"},
    {"SLOT:c", "slot:C"},
    {"kind:13/40,14/05", "kind:13/40,14/05"},
    {"Kind:17/p41/0a", "kind:17/P41/0A"},
    {"kind:1f", "kind:1F"},
    {"kind:NOTE-ON,pitch-bend", "kind:note-on,pitch-bend"},
    {"bytes:f0??06", "bytes:F0??06"},
    {"-BYTES:3c40,90", "-bytes:3C40,90"},
    {"nm,PC", "nm,pc"},
    {"-Pc,pc", "-pc,pc"},
    {"note-on 17/p41", "note-on 17/p41"},         // a word that names a kind
    {"\"note-on\" \"14\"", "\"note-on\" \"14\""}, // only texts: they stay quoted
    {"\"nm,pc\" \"pc,\"", "\"nm,pc\" \"pc,\""},
    {"\"solt:A\" \"a:\"", "\"solt:A\" \"a:\""},
    {"12:30 a1:b :x", "12:30 a1:b :x"}, // a colon after other than letters: a text
    {"Param   change", "Param change"},
    {"\"param change\"", "\"param change\""},
    {"-\"a \\\" b\\\\\"", "-\"a \\\" b\\\\\""},
    {"\"a\\b\"", "a\\b"},
    {"\"nm\" \"slot:A\"", "\"nm\" \"slot:A\""},
    {"\"-x\"", "\"-x\""},
    {"--x", "-\"-x\""},
    {"ab\"c", "\"ab\\\"c\""},
    {"a\\b", "a\\b"},
    // errors name the column
    {"slot:E", nullptr, 6, "unknown slot 'E'"},
    {"x Slots:A", nullptr, 3, "unknown prefix 'Slots:'"},
    {"nm,,pc", nullptr, 4, "empty alternative"},
    {"-nm,Slot:A", nullptr, 5, "unknown source 'Slot:A'"},
    {"nm slot:", nullptr, 9, "slot: needs a value"},
    {"slot:A,,B", nullptr, 8, "empty alternative"},
    {"slot:A,", nullptr, 7, "empty alternative"},
    {"slot:AB", nullptr, 6, "unknown slot"},
    {"kind:ZZ", nullptr, 6, "bad kind 'ZZ'"},
    {"kind:13,17/", nullptr, 9, "bad kind '17/'"},
    {"kind:17/Q41", nullptr, 6, "bad kind"},
    {"kind:13/4", nullptr, 6, "bad kind"},
    {"kind:note", nullptr, 6, "bad kind"},
    {"bytes:", nullptr, 7, "bytes: needs a value"},
    {"bytes:F0Z1", nullptr, 9, "'Z' is not a hex digit"},
    {"bytes:F03", nullptr, 9, "odd number"},
    {"bytes:F0?1", nullptr, 9, "?? stands for a whole byte"},
    {"a - b", nullptr, 3, "bare '-'"},
    {"-", nullptr, 1, "bare '-'"},
    {"\"open", nullptr, 1, "not closed"},
    {"x -\"a \\\"", nullptr, 4, "not closed"},
    {"\"ab\"c", nullptr, 5, "a blank must follow"},
    {"\"\"", nullptr, 1, "empty text"},
    {"\xC3\xA4 slot:E", nullptr, 8, "unknown slot"}, // columns count characters
};

TEST(DisplayFilter, ParsesPrintsAndNamesTheColumnOfAnError) {
    for (const ParseCase &c : kParseCases) {
        TDisplayFilter f;
        ASSERT_TRUE(f.Parse("pc").Ok);
        const TFilterParse r = f.Parse(c.Text);
        if (!c.Printed) {
            EXPECT_FALSE(r.Ok) << c.Text;
            EXPECT_EQ(r.Error.Column, c.Column) << c.Text << ": " << r.Error.Message;
            EXPECT_NE(r.Error.Message.find(c.Error), std::string::npos) << c.Text << ": " << r.Error.Message;
            EXPECT_EQ(f.Print(), "pc") << "a bad expression keeps the last good filter: " << c.Text;
            continue;
        }
        ASSERT_TRUE(r.Ok) << c.Text << ": " << r.Error.Text();
        EXPECT_EQ(f.Print(), c.Printed) << c.Text;
        // Equal text alone would not show that a needed quote was lost: a quoted nm printed bare
        // would come back as a source term. Comparing the filters themselves catches that.
        TDisplayFilter again;
        ASSERT_TRUE(again.Parse(f.Print()).Ok) << f.Print();
        EXPECT_TRUE(again == f) << c.Text;
    }
}

TEST(DisplayFilter, ShowsTheRowsEveryTermHoldsFor) {
    THistoryStore store;
    AddFilterRows(store);
    TRowTexts texts;
    for (const TFilterCase &c : kFilterCases) {
        TDisplayFilter f;
        const TFilterParse parsed = f.Parse(c.Text);
        if (c.ErrorColumn != 0) {
            EXPECT_FALSE(parsed.Ok) << c.Text;
            EXPECT_EQ(parsed.Error.Column, c.ErrorColumn) << c.Text;
            EXPECT_NE(parsed.Error.Message.find(c.Error), std::string::npos)
                << c.Text << ": " << parsed.Error.Message;
            continue;
        }
        ASSERT_TRUE(parsed.Ok) << c.Text << ": " << parsed.Error.Text();
        std::vector<int> shown;
        // Store numbers start at 1 and the table's rows at 0, so number 5 is noted as row 4.
        for (THistoryNumber n = store.FirstNumber(); n < store.EndNumber(); ++n)
            if (FilterShows(f, store.Row(n).View, texts))
                shown.push_back(static_cast<int>(n - 1));
        EXPECT_EQ(shown, c.Rows) << c.Text;
    }
}

TEST(DisplayFilter, CheapTermsDecideBeforeTheCellIsMade) {
    THistoryStore store;
    AddFilterRows(store);
    TDisplayFilter f;
    ASSERT_TRUE(f.Parse("change nm").Ok);
    // The source term settles row 2 although the text term stands first. Row 1 passes the source
    // term, so only its cell can tell whether the word change is there.
    EXPECT_EQ(f.Decide(store.Row(2).View), TFilterVerdict::Hidden); // pc
    EXPECT_EQ(f.Decide(store.Row(1).View), TFilterVerdict::NeedsCell);
    EXPECT_EQ(f.Decide(store.Row(6).View), TFilterVerdict::Shown); // the gap
    int cells = 0;
    // The text offered here lacks the word change, so the result would be false either way; only
    // the counter shows that the callback was not run.
    EXPECT_FALSE(f.Matches(store.Row(4).View, [&] {
        ++cells;
        return std::string("note on");
    }));
    EXPECT_EQ(cells, 0);
    // A word that names the row's kind holds without the cell.
    ASSERT_TRUE(f.Parse("note-on").Ok);
    EXPECT_EQ(f.Decide(store.Row(4).View), TFilterVerdict::Shown);
    // Row 5 is of another kind, but its text might still contain the word, so the verdict stays
    // open. The minus below turns row 4's sure match into a sure miss.
    EXPECT_EQ(f.Decide(store.Row(5).View), TFilterVerdict::NeedsCell);
    ASSERT_TRUE(f.Parse("-note-on").Ok);
    EXPECT_EQ(f.Decide(store.Row(4).View), TFilterVerdict::Hidden);
}

} // namespace
