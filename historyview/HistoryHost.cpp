// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryHost.h"

#include "HistoryWindow.h"

#include <QFileInfo>

#include <algorithm>

THistoryHost::THistoryHost(QWidget *mainWindow)
    : Session_(std::make_unique<THistorySession>()), Window_(new THistoryWindow(*Session_, mainWindow)) {
    Window_->ShowRow = [this](const QString &source, const QString &size, const QString &meaning,
                              const QString &hex) {
        MagnifierFromHistory = true;
        if (ShowInMagnifier)
            ShowInMagnifier(source, size, meaning, hex);
    };
    // Messages hidden by the filters, and rows of an earlier session, are not the session's in the grids.
    Window_->MessagesInGrids = [this]() -> std::uint64_t {
        if (GridRowsSession_ != Session_->SessionNumber() || !GridRowsHeld)
            return 0;
        return std::min<std::uint64_t>(GridRowsOfSession_, GridRowsHeld());
    };
    Window_->RecordingFile = [this] { return RecordingFile ? RecordingFile() : QString(); };
}

THistoryHost::~THistoryHost() {
    delete Window_; // before the store it shows
}

void THistoryHost::NoteGridRow() {
    if (GridRowsSession_ != Session_->SessionNumber()) {
        GridRowsSession_ = Session_->SessionNumber();
        GridRowsOfSession_ = 0;
    }
    ++GridRowsOfSession_;
}

void THistoryHost::Show() {
    Window_->show();
    Window_->raise();
    Window_->activateWindow();
}

bool THistoryHost::AskToOpenCapture(const QString &path) {
    // A capture is a session of its own in the History: what it holds goes, once the user agrees.
    return Session_->Store.Count() == 0 ||
           Window_->Ask(QStringLiteral("Open the capture \"%1\"?\n\nIt starts a new session in the History, "
                                       "which drops the %L2 messages it holds now.")
                            .arg(QFileInfo(path).fileName())
                            .arg(Session_->Store.Count()));
}

void THistoryHost::StartCaptureSession(const QString &path) {
    Session_->StartCaptureSession(path);
    Window_->SessionStarted();
}

void THistoryHost::Close() {
    Window_->close();
}
