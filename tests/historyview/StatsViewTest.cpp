// SPDX-License-Identifier: GPL-3.0-or-later
// The Statistics view and the traffic plot as the user meets them: counted on the workers from a
// store, sorted by clicks on the headers, a line double-clicked into a filter, lines copied with
// Ctrl+C, a click on the plot, and both drawn at a small size.

#include "StatsView.h"
#include "FilterRows.h"
#include "HistoryStats.h"
#include "StatsModel.h"
#include "TrafficPlot.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TDisplayFilter Filter(const std::string &text) {
    TDisplayFilter f;
    EXPECT_TRUE(f.Parse(text).Ok) << text;
    return f;
}

// A session of the filter rows, repeated: every sort of row, a few of them unknown to the catalogue.
struct StatsFixture : ::testing::Test {
    THistoryStore Store;
    THistoryStats Stats;
    TStatsView View;

    void SetUp() override {
        for (std::uint64_t i = 0; i < 30; ++i)
            AddFilterRows(Store, 2'000'000 + i * 100'000);
        // An unknown opcode from nm and a second note on from pc, later on.
        Store.Add(1, 5'000'000, TMyMidiEvent::Sysex(Bytes("F0 33 14 00 00 F7")));
        Store.Add(0, 5'500'000, TMyMidiEvent::Short(0x90, 0x3D, 0x40));
        Stats.Interval = std::chrono::milliseconds(0);
        View.resize(760, 320);
        View.show();
        Count("");
    }

    void Count(const std::string &filter) {
        Stats.Update(Filter(filter), Store.Snapshot(), Store.FirstTimeUs());
        Stats.Wait();
        View.SetStats(Stats.Counts().Stats, Store.FirstTimeUs());
        QCoreApplication::processEvents();
    }

    QString Cell(int row, int column) const { return View.Model->index(row, column).data().toString(); }
    QPoint RowPoint(int row, int column = TStatsModel::ColKind) const {
        return View.View->visualRect(View.Model->index(row, column)).center();
    }
    void ClickHeader(int column) {
        QHeaderView *h = View.View->horizontalHeader();
        QTest::mouseClick(
            h->viewport(), Qt::LeftButton, {},
            QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    }
};

TEST_F(StatsFixture, LinesOfTheSessionWithUnknownKindsMarked) {
    ASSERT_EQ(View.Model->rowCount(), 11);
    EXPECT_EQ(View.LabelSummary->text(), QStringLiteral("302 rows in 11 lines"));
    // Most frequent first, ties by source, then kind, as --stats prints them.
    EXPECT_EQ(Cell(0, TStatsModel::ColSource), "pc");
    EXPECT_EQ(Cell(0, TStatsModel::ColKind), "note-on");
    EXPECT_EQ(Cell(0, TStatsModel::ColCount), "31");
    EXPECT_EQ(Cell(0, TStatsModel::ColShare), "10.3 %");
    EXPECT_EQ(Cell(0, TStatsModel::ColFirst), "0.000003"); // seconds since the session's first row
    EXPECT_EQ(Cell(0, TStatsModel::ColLast), "3.500000");
    EXPECT_EQ(Cell(1, TStatsModel::ColKind), "(gap)");
    EXPECT_EQ(Cell(1, TStatsModel::ColCatalogue), "");
    EXPECT_EQ(Cell(1, TStatsModel::ColRate), "10.0"); // 29 steps of 0.1 s
    const int last = View.Model->rowCount() - 1;
    EXPECT_EQ(Cell(last, TStatsModel::ColKind), "05");
    EXPECT_EQ(Cell(last, TStatsModel::ColCatalogue), "unknown");
    EXPECT_EQ(Cell(last, TStatsModel::ColRate), "-");
    EXPECT_EQ(Cell(last, TStatsModel::ColMeaning), "- -  -       unknown opcode : 05 (in sysex : 14)");
    EXPECT_EQ(Cell(0, TStatsModel::ColCatalogue), "known");
}

// A click on a header sorts by that column, a second click the other way round.
TEST_F(StatsFixture, SortsByEveryColumn) {
    // Each column's order as the user reads it, on the lines behind the rows.
    const std::function<bool(const TStatsLine &, const TStatsLine &)> before[TStatsModel::ColumnCount] = {
        [](auto &a, auto &b) { return a.SourceIndex > b.SourceIndex; }, // nm first
        [](auto &a, auto &b) { return a.Kind < b.Kind; },
        [](auto &a, auto &b) {
            const auto rank = [](const TStatsLine &l) { return !l.HasKind ? 2 : l.Unknown ? 0 : 1; };
            return rank(a) < rank(b);
        },
        [](auto &a, auto &b) { return a.Count < b.Count; },
        [](auto &a, auto &b) { return a.Count < b.Count; },
        [](auto &a, auto &b) { return a.FirstUs < b.FirstUs; },
        [](auto &a, auto &b) { return a.LastUs < b.LastUs; },
        [](auto &a, auto &b) { return a.RatePerSecond() < b.RatePerSecond(); },
        [](auto &a, auto &b) { return a.PeakCount < b.PeakCount; },
        [](auto &a, auto &b) { return a.Meaning < b.Meaning; },
    };
    // The first click: counts and rates from the largest, times from the earliest, words from A.
    const auto firstOrder = [](int column) {
        switch (column) {
        case TStatsModel::ColCount:
        case TStatsModel::ColShare:
        case TStatsModel::ColRate:
        case TStatsModel::ColPeak:
            return Qt::DescendingOrder;
        default:
            return Qt::AscendingOrder;
        }
    };
    for (int column = 0; column < TStatsModel::ColumnCount; ++column) {
        for (int click = 0; click < 2; ++click) {
            ClickHeader(column);
            const Qt::SortOrder order = View.View->horizontalHeader()->sortIndicatorOrder();
            EXPECT_EQ(View.View->horizontalHeader()->sortIndicatorSection(), column);
            const Qt::SortOrder expected = firstOrder(column);
            EXPECT_EQ(order, click == 0                       ? expected
                             : expected == Qt::AscendingOrder ? Qt::DescendingOrder
                                                              : Qt::AscendingOrder)
                << "column " << column << " click " << click;
            bool sorted = true, distinct = false;
            for (int r = 1; r < View.Model->rowCount(); ++r) {
                const TStatsLine &a = View.Model->Line(r - 1), &b = View.Model->Line(r);
                sorted =
                    sorted && (order == Qt::AscendingOrder ? !before[column](b, a) : !before[column](a, b));
                distinct = distinct || before[column](a, b) || before[column](b, a);
            }
            EXPECT_TRUE(sorted) << "column " << column << " order " << order;
            EXPECT_TRUE(distinct) << "column " << column; // the column tells lines apart at all
        }
    }
}

// A double-click on a line sets the filter of its source and kind; the parser reads it back, and
// the rows it shows are the line's (and the gaps, which every filter shows).
TEST_F(StatsFixture, DoubleClickGivesTheFilterOfTheLine) {
    std::string chosen;
    View.FilterChosen = [&](const QString &f) { chosen = f.toStdString(); };
    const std::vector<TStatsLine> lines = Stats.Counts().Stats.Lines();
    for (int r = 0; r < View.Model->rowCount(); ++r) {
        const TStatsLine line = View.Model->Line(r);
        chosen.clear();
        // Through the window, as the system delivers it: press, release, double-click, release.
        QWidget *viewport = View.View->viewport();
        QTest::mouseDClick(View.windowHandle(), Qt::LeftButton, {}, viewport->mapTo(&View, RowPoint(r)));
        ASSERT_FALSE(chosen.empty()) << line.Kind;
        TDisplayFilter f;
        ASSERT_TRUE(f.Parse(chosen).Ok) << chosen;
        EXPECT_EQ(f.Print(), chosen);
        TStatsScan scan(f, Store.Snapshot());
        scan.Run();
        std::uint64_t count = 0, others = 0;
        for (const TStatsLine &l : scan.Stats().Lines()) {
            if (l.SourceIndex == line.SourceIndex && l.Kind == line.Kind)
                count = l.Count;
            else if (l.Kind != "(gap)")
                others += l.Count;
        }
        EXPECT_EQ(count, line.Count) << chosen;
        EXPECT_EQ(others, 0u) << chosen;
    }
}

// Ctrl+C copies the selected lines in the order shown, as korvane-decode --stats prints them.
TEST_F(StatsFixture, CtrlCCopiesTheSelectedLinesAsStatsPrintsThem) {
    QGuiApplication::clipboard()->clear();
    ClickHeader(TStatsModel::ColKind); // sorted by kind: (gap), (range error), ...
    ASSERT_EQ(Cell(0, TStatsModel::ColKind), "(gap)");
    QTest::mouseClick(View.View->viewport(), Qt::LeftButton, {}, RowPoint(0));
    QTest::mouseClick(View.View->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(2));
    QTest::keyClick(View.View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "NM\t(gap)\t30\t0.005\t2900.005\tgap: dropped 12 events\n"
              "NM\t(range error)\t30\t0.007\t2900.007\trange error\n"
              "NM\t(sysex piece)\t30\t0.008\t2900.008\tsysex piece (continued)\n");
}

// New counts (a live session going on) keep the selected lines selected wherever they move to.
TEST_F(StatsFixture, NewCountsKeepTheSelection) {
    QTest::mouseClick(View.View->viewport(), Qt::LeftButton, {}, RowPoint(View.Model->rowCount() - 1));
    ASSERT_EQ(View.View->selectionModel()->selectedRows().size(), 1);
    for (int i = 0; i < 40; ++i)
        Store.Add(1, 6'000'000, TMyMidiEvent::Sysex(Bytes("F0 33 14 00 00 F7")));
    Count("");
    const QModelIndexList rows = View.View->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 0) << "now the most frequent";
    EXPECT_EQ(View.Model->Line(rows[0].row()).Kind, "05");
    EXPECT_EQ(View.Model->Line(rows[0].row()).Count, 41u);
}

TEST_F(StatsFixture, CountsFollowTheFilterAndOnlyNewRowsAreCountedAgain) {
    Count("nm kind:14");
    EXPECT_EQ(View.LabelSummary->text(), QStringLiteral("60 rows in 2 lines")); // 14/05 and the gaps
    // Rows that arrive later are counted on top.
    AddFilterRows(Store, 9'000'000);
    Count("nm kind:14");
    EXPECT_EQ(Stats.CountedTo(), Store.EndNumber());
    EXPECT_EQ(View.LabelSummary->text(), QStringLiteral("62 rows in 2 lines"));
    EXPECT_EQ(View.Model->Line(1).Kind, "14/05");
    EXPECT_EQ(View.Model->Line(1).LastUs, 9'000'002u);
}

TEST_F(StatsFixture, PlotShowsTheRatesAndAClickGivesItsTime) {
    TTrafficPlot plot;
    plot.resize(600, 140);
    plot.show();
    Count("");
    plot.SetTraffic(Stats.Counts().Traffic, Store.FirstTimeUs());
    QCoreApplication::processEvents();
    // Every message is in one of the shown bins, at its rate over the bin's width (the last one's
    // too, which the session's end cuts short).
    const std::vector<double> nmRates = plot.ShownRates(1), pcRates = plot.ShownRates(0);
    const double seconds = static_cast<double>(plot.ShownBinUs()) / 1e6;
    double nm = 0, pc = 0;
    for (std::size_t b = 0; b < nmRates.size(); ++b) {
        nm += nmRates[b] * seconds;
        pc += pcRates[b] * seconds;
    }
    EXPECT_NEAR(nm, 30 * 5 + 1, 1e-6); // gaps are marked, not counted
    EXPECT_NEAR(pc, 30 * 4 + 1, 1e-6);
    int gapBins = 0;
    for (const bool g : plot.ShownGaps())
        gapBins += g;
    EXPECT_GE(gapBins, 1);

    std::uint64_t clicked = 0;
    plot.TimeClicked = [&](std::uint64_t t) { clicked = t; };
    const QRect a = plot.PlotArea();
    QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(a.left() + a.width() / 2, a.center().y()));
    const double span = static_cast<double>(plot.Traffic().BinCount() * plot.Traffic().BinUs());
    EXPECT_NEAR(static_cast<double>(clicked - Store.FirstTimeUs()), span / 2, span / a.width() + 1);
    EXPECT_NEAR(plot.XOf(clicked), a.left() + a.width() / 2, 1);
    clicked = 0;
    QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(a.left() - 5, a.center().y())); // on the axis
    EXPECT_EQ(clicked, 0u);

    // The time axis's labels never touch and stay inside the plot, for a session of 4 ms and one of
    // 20 s, wide and narrow.
    for (const std::uint64_t span : {4'000ull, 20'000'000ull}) {
        TTrafficCounts short_(0);
        short_.Add(1, 0);
        short_.Add(0, span - 1);
        plot.SetTraffic(short_, 0);
        for (const int width : {600, plot.minimumSizeHint().width()}) {
            plot.resize(width, 140);
            std::vector<TTrafficPlot::TTimeTick> labelled;
            for (const TTrafficPlot::TTimeTick &t : plot.TimeTicks())
                if (!t.Label.isNull())
                    labelled.push_back(t);
            EXPECT_GE(labelled.size(), 3u) << span << " at " << width;
            for (std::size_t i = 0; i < labelled.size(); ++i) {
                const QRect r = labelled[i].Label;
                const int needs = QFontMetrics(plot.font()).horizontalAdvance(labelled[i].Text);
                EXPECT_GE(r.width(), needs) << labelled[i].Text.toStdString();
                EXPECT_TRUE(plot.rect().contains(r)) << labelled[i].Text.toStdString() << " at " << width;
                if (i > 0) {
                    EXPECT_FALSE(r.intersects(labelled[i - 1].Label))
                        << labelled[i - 1].Text.toStdString() << " and " << labelled[i].Text.toStdString()
                        << " at " << width;
                }
            }
        }
    }
    plot.SetTraffic(Stats.Counts().Traffic, Store.FirstTimeUs());

    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    plot.resize(plot.minimumSizeHint());
    QCoreApplication::processEvents();
    EXPECT_TRUE(plot.grab().save(QStringLiteral(SCREENSHOT_DIR "/traffic-plot-small.png")));
    plot.resize(600, 140);
    EXPECT_TRUE(plot.grab().save(QStringLiteral(SCREENSHOT_DIR "/traffic-plot.png")));
    EXPECT_TRUE(View.grab().save(QStringLiteral(SCREENSHOT_DIR "/statistics-view.png")));
}

} // namespace

// At its limit the store drops a chunk of its oldest rows at a time: the counts go on with the new
// rows instead of starting again for every chunk, and are made afresh now and then.
TEST(HistoryStatsAtTheLimit, CountsGoOnAsTheOldestGoAndAreMadeAfreshNowAndThen) {
    THistoryStore store(std::uint64_t{kMinHistoryLimitMiB} << 20);
    THistoryStats stats;
    stats.Interval = std::chrono::milliseconds(0);
    stats.RecountInterval = std::chrono::hours(1);
    std::uint64_t timeUs = 0;
    const auto add = [&](std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i, timeUs += 100)
            store.Add(static_cast<std::uint8_t>(i & 1), timeUs, TMyMidiEvent::Short(0x90, i & 0x7F, 0x40));
    };
    const auto count = [&] {
        stats.Update(TDisplayFilter(), store.Snapshot(), store.FirstTimeUs());
        stats.Wait();
        return stats.Counts().Stats.Total();
    };
    while (store.DroppedCount() == 0)
        add(1000);
    const auto started = std::chrono::steady_clock::now();
    const std::uint64_t whole = count();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole, store.Count());

    const THistoryNumber first = store.FirstNumber();
    std::uint64_t added = 0;
    while (store.FirstNumber() == first) {
        add(1000);
        added += 1000;
    }
    EXPECT_EQ(count(), whole + added) << "counted on, the rows dropped since still in the counts";
    EXPECT_EQ(stats.CountedTo(), store.EndNumber());
    EXPECT_GT(stats.Counts().Stats.Total(), store.Count());

    stats.RecountInterval = std::chrono::milliseconds(0);
    std::this_thread::sleep_for(5 * took + std::chrono::milliseconds(20)); // past four times the last count
    add(10);
    EXPECT_EQ(count(), store.Count()) << "made afresh";
}
