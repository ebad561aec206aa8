// SPDX-License-Identifier: GPL-3.0-or-later
// korvane: the monitor program. Start-up order: support values and the debug log, version
// information, the application object, the kit's pictures, the main window, the MIDI dialog, the
// About box; then the event loop until the main window closes (it first opens the capture named on
// the command line).

#include "CommandLine.h"
#include "ErrorReport.h"
#include "FrmAbout.h"
#include "FrmMain.h"
#include "FrmMidDlg.h"
#include "KitResources.h"
#include "SignalCloser.h"
#include "StartupCapture.h"
#include "Support.h"
#include "VersionInfo.h"

#include <QIcon>

#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
    // --help and --version answer before anything is created or written.
    QString captureFile;
    if (const int status = HandleCommandLine(argc, argv, &captureFile); status >= 0)
        return status;
    // From here on SIGTERM and SIGINT close the main window the ordinary way, even while the
    // program is still starting.
    TSignalCloser::InstallHandlers();
    InitSupportValues(ProgramFilePath(argc > 0 ? argv[0] : nullptr));
    try {
        StartDebugLog();
    } catch (const std::exception &error) {
        // A read-only install must still run; the debug log is only a trace of the start.
        std::fprintf(stderr, "korvane: %s\n", error.what());
    }
    ReadVersionInfo();

    TApplication app(argc, argv);
    // From the first event loop on, also the one of an error box shown while the window is built.
    TSignalCloser signalCloser;
    // The desktop entry's name lets the desktop match windows to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvane.Korvane"));
    // Pictures need the application object, so the kit starts here rather than before it.
    KitStartup();
    // The installed icon theme's icon, else the built-in one (a build folder has no theme icon).
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.korvane.Korvane"), QIcon(QStringLiteral(":/korvane.png"))));
    int result = 1;
    try {
        TFormMain formMain;
        TFormMidiDialog formMidiDialog(&formMain);
        TFormAbout formAbout(&formMain);
        formMain.SetMidiDialog(&formMidiDialog);
        formMain.SetAboutBox([&formAbout] { formAbout.ShowModal(); });
        formMain.DebugLogLine = [](const QString &line) { DebugLog(line); };
        signalCloser.SetWindow(&formMain);
        formMain.show();
        OpenCaptureWhenUp(formMain, captureFile);
        result = app.exec();
        formMain.SetMidiDialog(nullptr);
        formMain.SetAboutBox({});
    } catch (...) {
        // A window that cannot even be built leaves nothing to run; say why before ending.
        ReportCurrentException();
    }
    KitShutdown();
    return result;
}
