// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's pages after a capture, each checked for what a user would see first and
// saved as a PNG in the build folder, to be looked at.

#include "MidiStream.h"
#include "MonitorFixture.h"

#include "FramePatchInfo.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace {

TEST_F(MonitorTest, PagesAfterACaptureShowWhatTheyShould) {
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    Open();
    W->show();
    QCoreApplication::processEvents();
    // At start, before anything arrives: the grids fit their page.
    for (int page : {TFormMain::PageInterpreted, TFormMain::PageRaw}) {
        ShowPage(page);
        QTableView *grid = page == TFormMain::PageRaw ? W->StringGridRaw : W->StringGridInterpreted;
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << page;
        const char *name = page == TFormMain::PageRaw ? "/start-raw.png" : "/start-interpreted.png";
        EXPECT_TRUE(W->grab().save(dir + name));
    }
    ShowPage(TFormMain::PageInterpreted);
    StartCapture();
    QFile capture(QStringLiteral(SAMPLES_DIR "/capture.syx"));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    const QByteArray bytes = capture.readAll();
    // The sample as the synthesizer's side, message by message, and a few notes from the editor.
    TMidiStreamSplitter split([&](TMyMidiEvent &&e) {
        std::vector<std::uint8_t> m = e.SysexBytes;
        if (m.empty()) {
            m = {e.StatusByte, e.DataByte1, e.DataByte2};
            m.resize((e.StatusByte & 0xE0) == 0xC0 ? 2 : 3);
        }
        Backend->Inject("Synth Out", m);
    });
    split.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    split.Finish();
    QCoreApplication::processEvents();
    QTest::qWait(250); // the divider requests of the slot sheets and a tick of their timers
    Play("Editor Out", "90 3C 40");
    Play("Editor Out", "B0 07 64");
    W->StringGridInterpreted->selectRow(11);
    const struct {
        int Page;
        const char *Name;
    } pages[] = {{TFormMain::PageRaw, "main-raw"},          {TFormMain::PageInterpreted, "main-interpreted"},
                 {TFormMain::PageMagnifier, "main-magnifier"}, {TFormMain::PageSynth, "main-synth"},
                 {TFormMain::PageSlotC, "main-slot-c"}};
    for (const auto &p : pages) {
        ShowPage(p.Page);
        EXPECT_TRUE(W->grab().save(dir + "/" + p.Name + ".png"));
    }
    // Slot C opened for the first time shows its divider where the patch put it, within the panel.
    const TFramePatchSettings *c = W->FramePatchSettings[2];
    const int wanted = std::min(c->LabelDividerBarPosition->text().toInt(), c->PanelWireBoxes->height() - 5);
    EXPECT_GT(wanted, 0);
    EXPECT_EQ(c->WireBoxPoly->height(), wanted);
}

} // namespace
