// SPDX-License-Identifier: GPL-3.0-or-later
// The History window's Statistics view and traffic plot as a user meets them: a capture opened,
// the Statistics page chosen by its tab, lines copied and double-clicked into the filter, and the
// plot clicked to go to a time; pictures of both at the window's smallest size.

#include "HistoryStats.h"
#include "HistorySession.h"
#include "HistoryShownRows.h"
#include "HistoryStatsPanel.h"
#include "HistoryTable.h"
#include "MonitorFixture.h"
#include "SampleCaptureStats.h"
#include "Smf.h"
#include "StatsModel.h"
#include "StatsView.h"
#include "TrafficPlot.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>

namespace {

class HistoryStatsTest : public MonitorTest {
protected:
    THistoryWindow &H() { return *W->HistoryWindow; }
    THistoryStatsPanel &Panel() { return *H().StatsPanel; }
    TStatsView &View() { return *Panel().View; }

    // The main window with its History window opened from the View menu, and a capture opened.
    void OpenWithCapture(const QString &path) {
        Open();
        W->show();
        W->History1->trigger();
        ASSERT_TRUE(H().isVisible());
        W->AskOpenCaptureName = [path] { return path; };
        W->OpenCapture1->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !W->OpeningCapture(); }, 20000));
        Settle();
    }
    // Lets the window take what the store holds and count it, as its timer does.
    void Settle() {
        QTest::qWait(120);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const THistoryStats &stats = *Panel().Stats;
                return !H().Shown->Running() && !stats.Running() &&
                       stats.CountedFilter() == H().Shown->Filter() &&
                       stats.CountedTo() == W->History->Store.EndNumber();
            },
            10000));
        QCoreApplication::processEvents();
    }
    void ShowPage(QWidget *page) {
        QTabBar *tabs = H().Pages->findChild<QTabBar *>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(H().Pages->indexOf(page)).center());
        QCoreApplication::processEvents();
        ASSERT_EQ(H().Pages->currentWidget(), page);
    }
    QPoint LinePoint(const QString &source, const QString &kind) {
        for (int r = 0; r < View().Model->rowCount(); ++r)
            if (View().Model->index(r, TStatsModel::ColSource).data().toString() == source &&
                View().Model->index(r, TStatsModel::ColKind).data().toString() == kind)
                return View().View->visualRect(View().Model->index(r, TStatsModel::ColKind)).center();
        ADD_FAILURE() << "no line " << source.toStdString() << " " << kind.toStdString();
        return {};
    }
    void DoubleClick(QWidget *w, QPoint p) {
        QTest::mouseDClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), p));
        QCoreApplication::processEvents();
    }
    // A session of 20 s: lights from nm every 10 ms, a note from pc every 40 ms, and nm not available
    // for a second at 10 s.
    QString WriteLongCapture() {
        const QString path = Dir.filePath("long.mid");
        TCaptureWriter w;
        w.Open(path.toStdString());
        for (std::uint64_t t = 0; t < 20'000'000; t += 10'000) {
            if (t == 10'000'000)
                w.AddUs(1, t, TMyMidiEvent::Gap(TGapKind::Unavailable, 0, 1'000'000));
            else if (t <= 9'000'000 || t > 10'000'000)
                w.AddUs(1, t, TMyMidiEvent::Sysex(Bytes("F0 33 50 06 05 39 37 F7")));
            if (t % 40'000 == 0)
                w.AddUs(0, t + 5'000, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        }
        w.Finish();
        return path;
    }
};

// The sample capture on the Statistics page: copied whole, the lines are those korvane-decode
// --stats prints for it.
TEST_F(HistoryStatsTest, StatisticsPageCopiesTheLinesAsStatsPrintsThem) {
    OpenWithCapture(QStringLiteral(SAMPLES_DIR "/capture.mid"));
    ShowPage(&View());
    EXPECT_EQ(View().LabelSummary->text(), "21 rows in 19 lines");
    QGuiApplication::clipboard()->clear();
    View().View->setFocus();
    QTest::keyClick(View().View, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(View().View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kSampleCaptureStats);
}

// A double-click on a line filters the table to its source and kind, on the Messages page; the
// statistics and the plot then count what the filter shows.
TEST_F(HistoryStatsTest, DoubleClickedLineBecomesTheFilter) {
    OpenWithCapture(QStringLiteral(SAMPLES_DIR "/capture.mid"));
    ShowPage(&View());
    DoubleClick(View().View->viewport(), LinePoint("NM", "14/39"));
    EXPECT_EQ(H().EditFilter->text(), "nm kind:14/39");
    EXPECT_EQ(H().Pages->currentWidget(), H().Table);
    Settle();
    EXPECT_EQ(H().LabelCount->text(), "2 of 21");
    ShowPage(&View()); // counted while out of view, shown as the page comes
    EXPECT_EQ(View().LabelSummary->text(), "2 rows in 1 line");
    EXPECT_EQ(Panel().Plot->Traffic().Messages(1), 2u);
    EXPECT_EQ(Panel().Plot->Traffic().Messages(0), 0u);
}

// A click on the plot takes the table to the first row at that time; the gap is marked there.
TEST_F(HistoryStatsTest, PlotClickScrollsTheTableToThatTime) {
    OpenWithCapture(WriteLongCapture());
    TTrafficPlot &plot = *Panel().Plot;
    ASSERT_TRUE(plot.isVisible());
    EXPECT_EQ(plot.Traffic().Messages(1), 1'900u);
    EXPECT_EQ(plot.Traffic().Messages(0), 500u);
    // The gap's second is marked, and the bins around it have no nm messages.
    const std::vector<bool> gaps = plot.ShownGaps();
    const std::vector<double> nm = plot.ShownRates(1);
    const std::size_t at = static_cast<std::size_t>(9'500'000 / plot.ShownBinUs());
    EXPECT_TRUE(gaps[at]);
    EXPECT_EQ(nm[at], 0.0);
    // A message every 10 ms: 100 a second over the first 8 s, whatever the bins.
    const std::size_t eight = static_cast<std::size_t>(8'000'000 / plot.ShownBinUs());
    double sum = 0;
    for (std::size_t b = 0; b < eight; ++b) {
        EXPECT_FALSE(gaps[b]) << b;
        sum += nm[b];
    }
    EXPECT_NEAR(sum / static_cast<double>(eight), 100.0, 1.0);
    EXPECT_GT(nm.back(), 50.0) << "the last bin, cut by the session's end, at its rate";

    ShowPage(&View()); // a click on the plot brings the table back
    const QRect a = plot.PlotArea();
    const QPoint click(plot.XOf(plot.Traffic().OriginUs() + 15'000'000), a.center().y());
    const std::uint64_t time = *plot.TimeAt(click.x());
    QTest::mouseClick(&plot, Qt::LeftButton, {}, click);
    QCoreApplication::processEvents();
    EXPECT_EQ(H().Pages->currentWidget(), H().Table);
    const THistoryNumber n = H().Table->Selection.Current;
    const THistorySnapshot s = W->History->Store.Snapshot();
    ASSERT_TRUE(s.Contains(n));
    EXPECT_GE(s.Row(n).TimeUs, time);
    EXPECT_LT(s.Row(n - 1).TimeUs, time);
    EXPECT_GE(n, H().Table->TopNumber());
    EXPECT_LT(n, H().Table->TopNumber() + static_cast<THistoryNumber>(H().Table->FullRows()));

    // With a filter the plot follows it, and a click goes to the filter's rows only.
    H().EditFilter->setText("pc");
    QTest::keyClick(H().EditFilter, Qt::Key_Return);
    Settle();
    EXPECT_EQ(plot.Traffic().Messages(1), 0u);
    EXPECT_EQ(plot.Traffic().Messages(0), 500u);
    QTest::mouseClick(&plot, Qt::LeftButton, {}, click);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.Row(H().Table->Selection.Current).SourceIndex(), 0);
    EXPECT_GE(s.Row(H().Table->Selection.Current).TimeUs, time);
}

// The window at its smallest size: the plot keeps its axes and units, the Statistics page its
// columns; the pictures are for looking at.
TEST_F(HistoryStatsTest, PicturesAtTheSmallestSize) {
    OpenWithCapture(WriteLongCapture());
    H().resize(H().minimumSize());
    QCoreApplication::processEvents();
    TTrafficPlot &plot = *Panel().Plot;
    EXPECT_GE(plot.height(), plot.minimumSizeHint().height());
    EXPECT_GE(plot.width(), plot.minimumSizeHint().width());
    const QTableView &rows = *H().Table->View;
    EXPECT_GE(rows.viewport()->height() / rows.verticalHeader()->defaultSectionSize(), 6)
        << "rows shown at the smallest size";
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(H().grab().save(QStringLiteral(SCREENSHOT_DIR "/history-plot-small.png")));
    ShowPage(&View());
    EXPECT_TRUE(H().grab().save(QStringLiteral(SCREENSHOT_DIR "/history-statistics-small.png")));
    H().resize(900, 560);
    QCoreApplication::processEvents();
    EXPECT_TRUE(H().grab().save(QStringLiteral(SCREENSHOT_DIR "/history-statistics.png")));
}

} // namespace
