// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window's pages to PNG files in the build folder, to be looked at.

#include "MidiStream.h"
#include "MonitorFixture.h"

#include <QDir>
#include <QLineEdit>
#include <QTabWidget>

namespace {

TEST_F(MonitorTest, Screenshots) {
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    Open();
    W->show();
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
        W->PageControlMain->setCurrentIndex(p.Page);
        QCoreApplication::processEvents();
        EXPECT_TRUE(W->grab().save(dir + "/" + p.Name + ".png"));
    }
}

} // namespace
