// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the pictures of the README and the pages a reviewer looks at, into OUTDIR:
//   screenshot.png        the interpreted view after the sample capture (the README's picture)
//   main-*.png            every page of the main window after the same capture, and the window
//                         at its minimum size
//   history-*.png         the History window: a filter, Find, a mistake, the note after an export
//   help-*.png            the Help menu's windows with a text found
//   playground.png        korvane-kit with the sample patch and one module selected
// Not a test: nothing is checked here (the window tests check what these pictures show).
// usage: korvane-screenshots OUTDIR

#include "ExampleModules.h"
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "HelpMenu.h"
#include "HelpWindow.h"
#include "HistoryExportDialog.h"
#include "HistoryWindow.h"
#include "KitResources.h"
#include "KitWindow.h"
#include "MidiStream.h"
#include "Module.h"
#include "PatchStream.h"
#include "WirePanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

bool Save(QWidget *w, const QString &path) {
    if (w->grab().save(path))
        return true;
    std::fprintf(stderr, "korvane-screenshots: cannot write %s\n", qPrintable(path));
    return false;
}

// Shows a page as the user does: a click on its tab.
void ShowPage(TFormMain &w, int page) {
    QTabBar *tabs = w.PageControlMain->findChild<QTabBar *>();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    QCoreApplication::processEvents();
}

// The History window as the user meets it after the sample capture: a filter typed into its line,
// then Find (Ctrl+F) with a text, then a filter with a mistake in it.
bool HistoryPictures(TFormMain &w, const QString &out) {
    w.History1->trigger();
    THistoryWindow &h = *w.HistoryWindow;
    h.resize(900, 420);
    QTest::qWait(150);
    QTest::keyClicks(h.EditFilter, QStringLiteral("nm -note slot:A,B"));
    QTest::keyClick(h.EditFilter, Qt::Key_Return);
    QTest::qWait(200);
    bool ok = Save(&h, out + QStringLiteral("/history-filter.png"));
    QTest::keyClick(&h, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(h.EditFind, QStringLiteral("lights"));
    QTest::keyClick(h.EditFind, Qt::Key_Return);
    QTest::qWait(200);
    ok = Save(&h, out + QStringLiteral("/history-find.png")) && ok;
    h.EditFilter->selectAll();
    QTest::keyClicks(h.EditFilter, QStringLiteral("nm slot:E"));
    QTest::qWait(100);
    ok = Save(&h, out + QStringLiteral("/history-bad-filter.png")) && ok;
    h.close();
    return ok;
}

// The Help menu's windows, each with a text found in it.
bool HelpPictures(TFormMain &w, const QString &out) {
    w.Shortcuts1->trigger();
    THelpWindow *keys = w.Help->ShortcutsWindow;
    QTest::keyClicks(keys->EditFind, QStringLiteral("Shift+F3"));
    QTest::qWait(100);
    bool ok = Save(keys, out + QStringLiteral("/help-shortcuts.png"));
    keys->close();
    w.Manual1->trigger();
    THelpWindow *manual = w.Help->ManualWindow;
    QTest::keyClicks(manual->EditFind, QStringLiteral("Record capture"));
    QTest::qWait(100);
    ok = Save(manual, out + QStringLiteral("/help-manual.png")) && ok;
    manual->close();
    return ok;
}

// The History window's status line after an export of every row, with the name it proposed.
bool ExportNotePicture(TFormMain &w, const QString &out) {
    QTemporaryDir folder;
    w.History1->trigger();
    THistoryWindow &h = *w.HistoryWindow;
    h.resize(900, 420);
    h.EditFilter->clear();
    QTest::keyClick(h.EditFilter, Qt::Key_Return);
    h.ExportFolder = folder.path();
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [&] {
        if (auto *d = dynamic_cast<THistoryExportDialog *>(QApplication::activeModalWidget())) {
            accept.stop();
            d->ButtonOk->click();
        }
    });
    accept.start(20);
    h.ButtonExport->click();
    QTest::qWait(200);
    const bool ok = Save(&h, out + QStringLiteral("/history-export-note.png"));
    h.close();
    return ok;
}

bool MainWindowPictures(const QString &out) {
    QTemporaryDir settings;
    IniFileName = settings.filePath(QStringLiteral("korvane.INI"));
    auto backend = std::make_shared<TFakeMidiBackend>();
    backend->SetDevices({"Synth Out", "Editor Out"});
    TFormMain w(nullptr, backend);
    w.ScreenSize = [] { return QSize(1024, 768); };
    w.show();
    QCoreApplication::processEvents();
    w.SetInput1Name(QStringLiteral("Synth Out"));
    w.SetInput2Name(QStringLiteral("Editor Out"));
    w.SetRunning(true);
    QFile capture(QStringLiteral(SAMPLES_DIR "/capture.syx"));
    if (!capture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "korvane-screenshots: cannot read %s\n", qPrintable(capture.fileName()));
        return false;
    }
    const QByteArray bytes = capture.readAll();
    // The sample as the synthesizer's side, message by message, and a few notes from the editor.
    TMidiStreamSplitter split([&](TMyMidiEvent &&e) {
        std::vector<std::uint8_t> m = e.SysexBytes;
        if (m.empty()) {
            m = {e.StatusByte, e.DataByte1, e.DataByte2};
            m.resize((e.StatusByte & 0xE0) == 0xC0 ? 2 : 3);
        }
        backend->Inject("Synth Out", m);
        QCoreApplication::processEvents();
    });
    split.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    split.Finish();
    backend->Inject("Editor Out", {0x90, 0x3C, 0x40});
    backend->Inject("Editor Out", {0xB0, 0x07, 0x64});
    QCoreApplication::processEvents();
    QTest::qWait(250); // the divider requests of the slot sheets and a tick of their timers
    w.StringGridInterpreted->selectRow(11);
    const struct {
        int Page;
        const char *Name;
    } pages[] = {{TFormMain::PageRaw, "main-raw"},
                 {TFormMain::PageInterpreted, "main-interpreted"},
                 {TFormMain::PageMagnifier, "main-magnifier"},
                 {TFormMain::PageSynth, "main-synth"},
                 {TFormMain::PageSlotA, "main-slot-a"},
                 {TFormMain::PageSlotC, "main-slot-c"}};
    bool ok = true;
    for (const auto &p : pages) {
        ShowPage(w, p.Page);
        ok = Save(&w, out + QLatin1Char('/') + QLatin1String(p.Name) + QStringLiteral(".png")) && ok;
    }
    ShowPage(w, TFormMain::PageInterpreted);
    ok = Save(&w, out + QStringLiteral("/screenshot.png")) && ok;
    // The smallest window the user can make, on the interpreted, the magnifier and a slot page.
    const QSize designed = w.size();
    w.resize(w.minimumSize());
    QTest::qWait(100);
    ok = Save(&w, out + QStringLiteral("/main-minimum.png")) && ok;
    // A resize selects row 1 again; the magnifier shows the same message with its hex as before.
    w.StringGridInterpreted->selectRow(11);
    ShowPage(w, TFormMain::PageMagnifier);
    ok = Save(&w, out + QStringLiteral("/main-minimum-magnifier.png")) && ok;
    ShowPage(w, TFormMain::PageSlotC);
    ok = Save(&w, out + QStringLiteral("/main-minimum-slot-c.png")) && ok;
    w.resize(designed);
    ok = HistoryPictures(w, out) && ok;
    ok = ExportNotePicture(w, out) && ok;
    ok = HelpPictures(w, out) && ok;
    w.close();
    return ok;
}

bool PlaygroundPicture(const QString &out) {
    RegisterExampleModules();
    SetModuleLibraryFile(QStringLiteral(MODULES_RES));
    bool ok = false;
    {
        TKitWindow window;
        window.ShowError = [](const QString &text) {
            std::fprintf(stderr, "korvane-screenshots: %s\n", qPrintable(text));
        };
        window.resize(800, 260);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "korvane-screenshots: the kit window was not shown\n");
        else if (window.OpenPatch(QStringLiteral(SOURCE_DIR "/tests/playground/data/five.pch"))) {
            window.Panel()->GetModule(1)->SetSelected(true);
            QCoreApplication::processEvents();
            ok = Save(&window, out + QStringLiteral("/playground.png"));
        }
        window.AskSaveChanges = [] { return 0; };
    }
    SetModuleLibraryFile({});
    UnRegisterExampleModules();
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane-screenshots OUTDIR\n");
        return 2;
    }
    QTemporaryDir config; // the playground keeps its settings there, not in the user's folder
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    KitStartup();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const bool ok = MainWindowPictures(out) && PlaygroundPicture(out);
    KitShutdown();
    return ok ? 0 : 1;
}
