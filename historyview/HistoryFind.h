// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Find in the History window: the next or previous shown row that matches a text or an expression
// of the filter language, wrapping at the ends, or the row at a time typed as "12.5s", "1500ms",
// "1:02.5" or "1:02:03" (the time read and the row matched by FindMatch). A long search runs a slice
// at a time, so the window keeps answering.

#include "DisplayFilter.h"
#include "FindMatch.h"
#include "HistoryRow.h"
#include "RowDescription.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

class QTimer;
class THistoryShownRows;
class THistoryStore;

class THistoryFind : public QObject {
public:
    THistoryFind(const THistoryShownRows &rows, const THistoryStore &store, QObject *parent = nullptr);

    // Searches from the shown row after from (before it, backwards; from 0 or a row not shown: from
    // the start or the end). False, with the error, when text is neither a time nor a good
    // expression. Found is called when the search ends, at once for a time.
    bool Start(const std::string &text, THistoryNumber from, bool backwards, TFilterError &error);
    void Cancel();
    bool Searching() const { return Total_ > 0; }
    double Progress() const;

    // How a search found its row.
    enum class TFoundHow {
        Straight,   // going on from where it started
        Wrapped,    // past an end and on from the other
        AfterTheEnd // a time after the last shown row: the last row
    };
    // The row found (0: none matches), and how.
    std::function<void(THistoryNumber found, TFoundHow how)> Found;

private:
    void Slice();
    void End(THistoryNumber found, TFoundHow how);

    const THistoryShownRows &Rows_;
    const THistoryStore &Store_;
    QTimer *const Timer_;
    TDisplayFilter Filter_;
    TRowTexts Texts_;
    bool Backwards_ = false;
    bool Wrapped_ = false;
    THistoryNumber Next_ = 0;   // the row to look at next
    std::uint64_t Checked_ = 0; // of Total_
    std::uint64_t Total_ = 0;   // 0 while not searching
};
