// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStatsPanel.h"

#include "HistoryShownRows.h"
#include "HistoryStats.h"
#include "StatsView.h"
#include "TrafficPlot.h"

#include <QEvent>

#include <algorithm>

THistoryStatsPanel::THistoryStatsPanel(const THistoryShownRows &rows, const THistoryStore &store,
                                       QObject *parent)
    : QObject(parent), Plot(new TTrafficPlot), View(new TStatsView), Stats(new THistoryStats(this)),
      Rows_(rows), Store_(store) {
    // Under a flood new counts come twice a second: a page or plot nobody sees is not laid out
    // again for them, but when it is shown.
    Stats->Changed = [this] {
        ViewStale_ = PlotStale_ = true;
        ShowCounts();
    };
    View->FilterChosen = [this](const QString &filter) {
        if (FilterChosen)
            FilterChosen(filter);
    };
    Plot->TimeClicked = [this](std::uint64_t timeUs) { PlotClicked(timeUs); };
    View->installEventFilter(this);
    Plot->installEventFilter(this);
}

bool THistoryStatsPanel::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show && (watched == View || watched == Plot))
        ShowCounts();
    return QObject::eventFilter(watched, event);
}

// The counting's worker is joined by its own destructor; no result reaches the widgets after.
THistoryStatsPanel::~THistoryStatsPanel() = default;

void THistoryStatsPanel::Refresh() {
    Stats->Update(Rows_.Filter(), Rows_.Snapshot(), Store_.FirstTimeUs());
    ShowCounts();
}

void THistoryStatsPanel::ShowCounts() {
    if (ViewStale_ && View->isVisible()) {
        ViewStale_ = false;
        View->SetStats(Stats->Counts().Stats, Store_.FirstTimeUs(), Timed_);
    }
    if (View->isVisible())
        View->SetProgress(Stats->Running() ? Stats->Progress() : -1);
    if (PlotStale_ && Plot->isVisible()) {
        PlotStale_ = false;
        // The axis spans the session, whatever the filter counts: to the last row of the store.
        const THistorySnapshot &s = Rows_.Snapshot();
        const std::uint64_t endUs = s.Count() > 0 ? s.Row(s.EndNumber() - 1).TimeUs : 0;
        Plot->SetTraffic(Stats->Counts().Traffic, Store_.FirstTimeUs(), endUs);
    }
}

void THistoryStatsPanel::SessionStarted(bool timed) {
    Timed_ = timed;
    Plot->SetTimed(timed);
    Plot->ShowWholeSession();
    Stats->Reset();
    Refresh();
}

void THistoryStatsPanel::PlotClicked(std::uint64_t timeUs) {
    const std::uint64_t shown = Rows_.Count();
    if (shown == 0 || !RowChosen)
        return;
    const std::uint64_t pos = Rows_.PositionAtTime(timeUs);
    RowChosen(Rows_.NumberAt(std::min(pos, shown - 1)));
}
