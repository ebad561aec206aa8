// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History window's statistics and traffic plot over the rows it shows, kept up to date as the
// store and the filter change: the Statistics view and the plot (placed by the window), the counting
// behind them, and what their clicks ask of the window.

#include "HistoryRow.h"

#include <QObject>
#include <QString>

#include <functional>

class THistoryShownRows;
class THistoryStats;
class THistoryStore;
class TStatsView;
class TTrafficPlot;

class THistoryStatsPanel : public QObject {
public:
    THistoryStatsPanel(const THistoryShownRows &rows, const THistoryStore &store, QObject *parent = nullptr);
    ~THistoryStatsPanel() override;

    // Unparented until the window places them; the window's layout then owns them.
    TTrafficPlot *const Plot;
    TStatsView *const View;
    THistoryStats *const Stats;

    // Counts what is new in the store, or everything again for a new filter; shows the counts in
    // the page and the plot once they are in view.
    void Refresh();
    // A new session; timed false for a capture whose messages have no times (raw bytes, hex text).
    void SessionStarted(bool timed = true);

    // A line was double-clicked: the display filter of its source and kind.
    std::function<void(const QString &filter)> FilterChosen;
    // The plot was clicked: the first shown row at that time or after it (the last one when none).
    std::function<void(THistoryNumber n)> RowChosen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PlotClicked(std::uint64_t timeUs);
    // Hands the counts to the page and the plot where they are in view.
    void ShowCounts();

    const THistoryShownRows &Rows_;
    const THistoryStore &Store_;
    bool ViewStale_ = false, PlotStale_ = false;
    bool Timed_ = true;
};
