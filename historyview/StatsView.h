// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History window's Statistics view: one line per source and kind of the rows the display filter
// shows, sortable by every column. A double-click asks for the display filter of that source and
// kind; Ctrl+C copies the selected lines as korvane-decode --stats prints them (times in ms since
// the session's first message, "-" for a capture without times). Lines keep their selection and the view its
// place when new counts come in.

#include "SessionStats.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QTableView;
class TStatsModel;

class TStatsView : public QWidget {
public:
    explicit TStatsView(QWidget *parent = nullptr);

    QTableView *const View;
    TStatsModel *const Model;
    QLabel *const LabelSummary; // "12,345 rows in 17 lines", or the counting's progress

    // The counts of the rows shown; firstUs: the session's first message; timed false for a
    // capture without times (raw bytes, hex text): its times show, and copy, as "-".
    void SetStats(const TSessionStats &stats, std::uint64_t firstUs, bool timed = true);
    // While a count runs: its share done, 0 to 1; below 0 when none runs.
    void SetProgress(double done);

    // The selected lines, in the order shown, as --stats prints them.
    std::string SelectedText() const;
    void CopySelection();

    // A line was double-clicked: the display filter that shows its rows.
    std::function<void(const QString &filter)> FilterChosen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateSummary();
    double Progress_ = -1;
};
