// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-screenshots [FOLDER]: writes the pictures of the main window for the README and for a
// look at the pages: at start, and after the sample capture, page by page. Not a test: what the
// pictures show is checked by the window tests.

#include "FrmMain.h"
#include "KitResources.h"
#include "MidiStream.h"
#include "Smf.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

void Settle(int ms = 0) {
    QElapsedTimer clock;
    clock.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (ms > 0)
            QThread::msleep(5);
    } while (clock.elapsed() < ms);
}

// The sample as the synthesizer's side, message by message, and a few notes of the editor's.
bool WriteCapture(const QString &sample, const QString &path) {
    QFile in(sample);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    TCaptureWriter writer;
    writer.Open(path.toStdString());
    std::uint32_t time = 0;
    TMidiStreamSplitter split([&](TMyMidiEvent &&e) { writer.Add(1, time++, e); });
    split.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    split.Finish();
    writer.Add(0, time++, TMyMidiEvent::Short(0x90, 0x3C, 0x40));
    writer.Add(0, time++, TMyMidiEvent::Short(0xB0, 0x07, 0x64));
    writer.Finish();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the same pictures on every machine
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "korvane-screenshots: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    QTemporaryDir scratch;
    IniFileName = scratch.filePath("korvane.INI"); // a first run: the window's own defaults
    const QString capture = scratch.filePath("sample.mid");
    if (!WriteCapture(QStringLiteral(SAMPLES_DIR "/capture.syx"), capture)) {
        std::fprintf(stderr, "korvane-screenshots: cannot read the sample capture\n");
        return 1;
    }
    KitStartup();
    int failed = 0;
    {
        TFormMain w;
        w.show();
        Settle();
        const auto shoot = [&](int page, const char *name) {
            w.PageControlMain->setCurrentIndex(page);
            Settle();
            if (!w.grab().save(QDir(folder).filePath(QString::fromLatin1(name))))
                ++failed;
        };
        shoot(TFormMain::PageRaw, "start-raw.png");
        shoot(TFormMain::PageInterpreted, "start-interpreted.png");
        w.OpenCapture(capture);
        while (w.OpeningCapture())
            Settle();
        Settle(250); // the divider requests of the slot sheets and a tick of their timers
        w.StringGridInterpreted->selectRow(11);
        shoot(TFormMain::PageRaw, "main-raw.png");
        shoot(TFormMain::PageInterpreted, "main-interpreted.png");
        shoot(TFormMain::PageMagnifier, "main-magnifier.png");
        shoot(TFormMain::PageSynth, "main-synth.png");
        shoot(TFormMain::PageSlotC, "main-slot-c.png");
        shoot(TFormMain::PageInterpreted, "screenshot.png"); // the README's picture
        w.close();
    }
    KitShutdown();
    if (failed)
        std::fprintf(stderr, "korvane-screenshots: %d pictures could not be written\n", failed);
    return failed ? 1 : 0;
}
