// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureMenu.h"

#include "AppSupport.h"
#include "CaptureOpener.h"
#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FileDialogs.h"
#include "FrmMain.h"
#include "HistoryHost.h"
#include "IniFile.h"
#include "MonitorSettings.h"

#include <QAction>
#include <QFileInfo>
#include <QScopeGuard>

void TCaptureMenu::RecordClick() {
    if (F_.Recorder->Recording()) {
        SetRecording(false);
        return;
    }
    F_.RecordCapture1->setChecked(false); // checked only once recording runs
    const QString chosen = F_.AskCaptureFileName
                               ? F_.AskCaptureFileName(F_.Recorder->CaptureFileName)
                               : AskRecordCaptureDialog(&F_, F_.Recorder->CaptureFileName, StartFolder());
    if (chosen.isEmpty())
        return; // cancelled
    F_.CaptureFolder = QFileInfo(chosen).absolutePath();
    F_.Recorder->Choose(chosen);
    SetRecording(true);
}

void TCaptureMenu::SetRecording(bool value) {
    // The menu entry shows what the recorder does, also when a step raised.
    const auto look = qScopeGuard([this] {
        F_.RecordCapture1->setChecked(F_.Recorder->Recording());
        F_.RecordCapture1->setToolTip(
            F_.Recorder->Recording() ? QStringLiteral("Recording into %1").arg(F_.Recorder->RecordingFileName)
                                     : QString());
    });
    const bool was = F_.Recorder->Recording();
    try {
        F_.Recorder->SetRecording(value);
    } catch (...) {
        if (F_.Recorder->Recording() != was)
            Guarded([this] { SaveRecordingState(); });
        throw;
    }
    if (F_.Recorder->Recording() != was)
        SaveRecordingState();
}

// Written as recording starts and stops, not only at a clean exit: after a crash the next start
// knows which file was being written and whether to resume.
void TCaptureMenu::SaveRecordingState() {
    if (F_.Closed)
        return; // the close saved the settings as they were before it stopped recording
    TIniFile ini(IniFileName);
    TMonitorSettings::SaveRecording(ini, F_.Recorder->CaptureFileName, F_.Recorder->Recording(),
                                    F_.Recorder->UnfinishedCaptures);
    ini.UpdateFile();
}

void TCaptureMenu::OpenClick() {
    const QString chosen =
        F_.AskOpenCaptureName ? F_.AskOpenCaptureName() : AskOpenCaptureDialog(&F_, StartFolder());
    if (!chosen.isEmpty())
        Open(chosen);
}

// Never the folder the program was started from, which has nothing to do with captures.
QString TCaptureMenu::StartFolder() const {
    return !F_.CaptureFolder.isEmpty() && QFileInfo(F_.CaptureFolder).isDir() ? F_.CaptureFolder
                                                                              : UserFilesFolder();
}

void TCaptureMenu::Open(const QString &path) {
    if (!F_.HistoryHost->AskToOpenCapture(path))
        return;
    F_.CaptureFolder = QFileInfo(path).absolutePath();
    F_.Opener->Open(path);
    F_.HistoryHost->StartCaptureSession(path);
}
