// SPDX-License-Identifier: GPL-3.0-or-later
// The History window's Statistics view and traffic plot as a user meets them: a capture opened,
// the Statistics page chosen by its tab, lines copied and double-clicked into the filter, and the
// plot clicked to go to a time; pictures of both at the window's smallest size.

#include "HistoryStats.h"
#include "HistoryModel.h"
#include "HistorySession.h"
#include "HistoryShownRows.h"
#include "HistoryStatsPanel.h"
#include "HistoryTable.h"
#include "IniFile.h"
#include "MonitorFixture.h"
#include "SampleCaptureStats.h"
#include "Smf.h"
#include "StatsModel.h"
#include "StatsView.h"
#include "TrafficPlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QWheelEvent>

#include <algorithm>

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
        OpenCapture(path);
    }
    void OpenCapture(const QString &path) {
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
    // 20 s of nm's lights at 25 a second, and from pc a burst of 2,000 control changes in a quarter
    // of a second at 10 s, and a few more in the first five seconds only.
    QString WriteBurstCapture() {
        const QString path = Dir.filePath("burst.mid");
        TCaptureWriter w;
        w.Open(path.toStdString());
        for (std::uint64_t t = 0; t < 20'000'000; t += 40'000) {
            w.AddUs(1, t, TMyMidiEvent::Sysex(Bytes("F0 33 50 06 05 39 37 F7")));
            if (t == 10'000'000)
                for (std::uint64_t i = 0; i < 2'000; ++i)
                    w.AddUs(0, t + 1 + i * 125,
                            TMyMidiEvent::Short(0xB0, 0x07, static_cast<std::uint8_t>(i & 0x7F)));
            if (t > 0 && t <= 5'000'000 && t % 1'000'000 == 0)
                w.AddUs(0, t + 2, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
        }
        w.Finish();
        return path;
    }
    void Shot(QWidget &w, const char *name) {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QLatin1String(name)));
    }
    void Wheel(QWidget *w, QPoint at, int notches) {
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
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
    // The bin the session ends in has not run its whole width: over that width it is no burst.
    const std::size_t partial = plot.PartialBin();
    ASSERT_LT(partial, nm.size());
    EXPECT_LE(nm[partial], *std::max_element(nm.begin(), nm.begin() + static_cast<std::ptrdiff_t>(eight)));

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

// The time axis spans the session whatever the filter: rows of pc that end at 5 s are drawn on the
// 20 s of the session, as all rows are.
TEST_F(HistoryStatsTest, PlotTimeAxisSpansTheSessionWhateverTheFilter) {
    OpenWithCapture(WriteBurstCapture());
    TTrafficPlot &plot = *Panel().Plot;
    const THistorySnapshot s = W->History->Store.Snapshot();
    const std::uint64_t lastUs = s.Row(s.EndNumber() - 1).TimeUs;
    EXPECT_EQ(plot.SessionFromUs(), W->History->Store.FirstTimeUs());
    EXPECT_EQ(plot.SessionToUs(), lastUs);
    const std::vector<TTrafficPlot::TTimeTick> ticks = plot.TimeTicks();
    H().EditFilter->setText("pc note-on");
    QTest::keyClick(H().EditFilter, Qt::Key_Return);
    Settle();
    ASSERT_EQ(plot.Traffic().Messages(0), 5u);
    EXPECT_LT(plot.Traffic().OriginUs() + plot.Traffic().BinCount() * plot.Traffic().BinUs(), 6'000'000u)
        << "the counts end with the filter's rows";
    EXPECT_EQ(plot.SessionToUs(), lastUs);
    const std::vector<TTrafficPlot::TTimeTick> filtered = plot.TimeTicks();
    ASSERT_EQ(filtered.size(), ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(filtered[i].X, ticks[i].X);
        EXPECT_EQ(filtered[i].Text, ticks[i].Text);
    }
    // A note at 3 s is where 3 s is with every row shown.
    EXPECT_EQ(plot.XOf(W->History->Store.FirstTimeUs() + 3'000'002),
              plot.PlotArea().left() + static_cast<int>(std::lround(
                                           3.000002e6 / static_cast<double>(lastUs - plot.SessionFromUs()) *
                                           (plot.PlotArea().width() - 1))));
}

// The wheel zooms the time axis around the pointer, a drag pans, a double-click shows the whole
// session; a click in a zoomed plot still takes the table to that time, and a band shows where the
// rows in the table's view lie.
TEST_F(HistoryStatsTest, PlotZoomsPansAndShowsTheRowsInView) {
    OpenWithCapture(WriteLongCapture());
    H().resize(1000, 640);
    QCoreApplication::processEvents();
    TTrafficPlot &plot = *Panel().Plot;
    const QRect a = plot.PlotArea();
    const std::uint64_t first = plot.SessionFromUs(), whole = plot.SessionToUs() - first;
    const std::uint64_t binBefore = plot.ShownBinUs();
    ASSERT_FALSE(plot.Zoomed());

    // Three notches in at 15 s: the span shrinks to 0.8^3 of it, 15 s stays under the pointer.
    const int x15 = plot.XOf(first + 15'000'000);
    const std::uint64_t at = *plot.TimeAt(x15);
    Wheel(&plot, QPoint(x15, a.center().y()), 3);
    ASSERT_TRUE(plot.Zoomed());
    EXPECT_NEAR(static_cast<double>(plot.ViewToUs() - plot.ViewFromUs()), 0.512 * static_cast<double>(whole),
                0.001 * static_cast<double>(whole));
    EXPECT_NEAR(static_cast<double>(*plot.TimeAt(x15)), static_cast<double>(at),
                static_cast<double>(whole) / a.width());
    EXPECT_LT(plot.ShownBinUs(), binBefore) << "finer bins in the zoomed view";
    // Far in: a few of the counts' bins at least, whatever the wheel says.
    for (int i = 0; i < 10; ++i)
        Wheel(&plot, QPoint(x15, a.center().y()), 5);
    EXPECT_GE(plot.ViewToUs() - plot.ViewFromUs(), 4 * plot.Traffic().BinUs());
    Wheel(&plot, QPoint(x15, a.center().y()), -60); // out again, back to a part of the session
    Wheel(&plot, QPoint(x15, a.center().y()), 4);
    ASSERT_TRUE(plot.Zoomed());
    Shot(H(), "history-plot-zoomed.png");

    // A drag to the left by 100 pixels shows what lies later; the table stays where it was.
    const THistoryNumber current = H().Table->Selection.Current;
    const std::uint64_t from = plot.ViewFromUs(), span = plot.ViewToUs() - plot.ViewFromUs();
    const QPoint start(a.center().x() + 50, a.center().y());
    QTest::mousePress(&plot, Qt::LeftButton, {}, start);
    QTest::mouseMove(&plot, start - QPoint(40, 0));
    QTest::mouseMove(&plot, start - QPoint(100, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, start - QPoint(100, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(plot.ViewToUs() - plot.ViewFromUs(), span);
    EXPECT_NEAR(static_cast<double>(plot.ViewFromUs() - from),
                100.0 * static_cast<double>(span) / (a.width() - 1),
                static_cast<double>(span) / a.width() + 1);
    EXPECT_EQ(H().Table->Selection.Current, current) << "a drag is no click";

    // A click in the zoomed plot takes the table to that time; the band covers the rows in view.
    const QPoint click(a.left() + a.width() / 3, a.center().y());
    const std::uint64_t time = *plot.TimeAt(click.x());
    QTest::mouseClick(&plot, Qt::LeftButton, {}, click);
    QCoreApplication::processEvents();
    const THistorySnapshot s = W->History->Store.Snapshot();
    const THistoryNumber n = H().Table->Selection.Current;
    ASSERT_TRUE(s.Contains(n));
    EXPECT_GE(s.Row(n).TimeUs, time);
    EXPECT_LT(s.Row(n - 1).TimeUs, time);
    const QRect band = plot.ViewBandRect();
    ASSERT_FALSE(band.isNull());
    const THistoryNumber top = H().Table->TopNumber();
    const THistoryNumber bottom = top + static_cast<THistoryNumber>(H().Table->FullRows()) - 1;
    EXPECT_NEAR(band.left(), plot.XOf(s.Row(top).TimeUs), 2);
    EXPECT_NEAR(band.right(), plot.XOf(s.Row(bottom).TimeUs), 2);
    EXPECT_TRUE(band.left() <= plot.XOf(s.Row(n).TimeUs) && plot.XOf(s.Row(n).TimeUs) <= band.right());
    Shot(H(), "history-plot-zoomed-band.png");

    // A double-click shows the whole session; the table's end puts the band at the plot's end.
    QTest::mouseDClick(&plot, Qt::LeftButton, {}, click);
    QCoreApplication::processEvents();
    EXPECT_FALSE(plot.Zoomed());
    EXPECT_EQ(plot.ViewFromUs(), first);
    H().Table->View->setFocus();
    QTest::keyClick(H().Table->View, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(H().Table->Following());
    EXPECT_GE(plot.ViewBandRect().right(), a.right() - 2);
    EXPECT_LT(plot.ViewBandRect().width(), a.width() / 10);
}

// Light traffic beside a burst: flat on a linear axis, in sight on the log scale. The scale and the
// plot's height, dragged by its handle, are kept in the settings file for the next run.
TEST_F(HistoryStatsTest, PlotLogScaleAndHeightAreRemembered) {
    OpenWithCapture(WriteBurstCapture());
    H().resize(1000, 640);
    QCoreApplication::processEvents();
    TTrafficPlot &plot = *Panel().Plot;
    const QRect a = plot.PlotArea();
    ASSERT_FALSE(plot.LogScale());
    EXPECT_LE(a.bottom() - plot.YOf(25.0), 2) << "25/s under a burst of 8,000/s, linear";
    Shot(H(), "history-plot-linear.png");
    QTest::mouseClick(plot.CheckLogScale, Qt::LeftButton, {}, QPoint(8, plot.CheckLogScale->height() / 2));
    ASSERT_TRUE(plot.LogScale());
    EXPECT_GE(a.bottom() - plot.YOf(25.0), a.height() / 4) << "the same on the log scale";
    EXPECT_LT(plot.YOf(25.0), plot.YOf(10.0));
    EXPECT_LT(plot.YOf(8'000.0), plot.YOf(25.0));
    Shot(H(), "history-plot-log.png");
    EXPECT_EQ(TIniFile(IniFileName).ReadInteger("Settings", THistoryWindow::kPlotLogKey, -1), 1);

    // The handle between the plot and the pages is there to be seen, and a drag of it sets the
    // plot's height; the window's growth then goes to the pages.
    QSplitterHandle *handle = H().SplitterPlot->handle(1);
    ASSERT_GE(handle->height(), 6);
    const int before = plot.height();
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // In the handle's own coordinates, which move with it: 60 pixels down, twice.
    QTest::mouseMove(handle, grip + QPoint(0, 60));
    QTest::mouseMove(handle, grip + QPoint(0, 60));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);
    QCoreApplication::processEvents();
    const int dragged = plot.height();
    EXPECT_NEAR(dragged, before + 120, 2);
    H().resize(1000, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(plot.height(), dragged);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return TIniFile(IniFileName).ReadInteger("Settings", THistoryWindow::kPlotHeightKey, -1) == dragged;
    }));

    // The next run: the same scale and height.
    W->close();
    W.reset();
    Open();
    W->show();
    W->History1->trigger();
    H().resize(1000, 640);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Panel().Plot->LogScale());
    EXPECT_TRUE(Panel().Plot->CheckLogScale->isChecked());
    EXPECT_EQ(Panel().Plot->height(), dragged);
}

// Raw bytes and hex text have no times: the Statistics page and its copies say "-", and the plot
// says why it has nothing to show. A Standard MIDI File opened next has its times again.
TEST_F(HistoryStatsTest, CaptureWithoutTimesShowsDashes) {
    const QString raw = Dir.filePath("raw.syx");
    WriteAll(raw, QByteArray::fromHex("F0335006053937F7"
                                      "903C40"
                                      "903D40"
                                      "B00764"));
    OpenWithCapture(raw);
    ShowPage(&View());
    ASSERT_EQ(View().Model->rowCount(), 3);
    for (int r = 0; r < View().Model->rowCount(); ++r)
        for (const int c :
             {TStatsModel::ColFirst, TStatsModel::ColLast, TStatsModel::ColRate, TStatsModel::ColPeak})
            EXPECT_EQ(View().Model->index(r, c).data().toString(), "-") << r << "," << c;
    QGuiApplication::clipboard()->clear();
    View().View->setFocus();
    QTest::keyClick(View().View, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(View().View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().substr(0, 24),
              "NM\tnote-on\t2\t-\t-\tnote on");
    ShowPage(H().Table);
    Shot(H(), "history-plot-no-times.png");

    OpenCapture(QStringLiteral(SAMPLES_DIR "/capture.mid"));
    ShowPage(&View());
    EXPECT_NE(View().Model->index(0, TStatsModel::ColLast).data().toString(), "-");
    EXPECT_NE(View().Model->index(0, TStatsModel::ColPeak).data().toString(), "-");
}

} // namespace
