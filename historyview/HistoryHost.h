// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History beside the main window: the session store of every event taken, the History window
// that shows it, and what the two windows tell each other - the row the user chose for the
// magnifier, how many of the session's messages the grids still show (Clear history asks before
// dropping others), the capture being recorded (an export never replaces it).

#include "HistorySession.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class THistoryWindow;

class THistoryHost {
public:
    // The window is a window of its own; mainWindow only ties its life to the main window's.
    explicit THistoryHost(QWidget *mainWindow);
    ~THistoryHost();
    THistoryHost(const THistoryHost &) = delete;
    THistoryHost &operator=(const THistoryHost &) = delete;

    THistorySession &Session() { return *Session_; }
    THistoryWindow *Window() const { return Window_; }

    // What the host needs of the main window.
    std::function<void(const QString &source, const QString &size, const QString &meaning,
                       const QString &hex)>
        ShowInMagnifier;
    std::function<std::uint64_t()> GridRowsHeld; // the message rows the grids' rings hold now
    std::function<QString()> RecordingFile;      // "" when not recording

    // The magnifier shows the row chosen in the History window until a grid row is chosen.
    bool MagnifierFromHistory = false;
    // A row went into the grids.
    void NoteGridRow();

    void Show();
    // Opening the capture at path starts a new session: when the store holds messages, the user
    // is asked first. False when the user declined.
    bool AskToOpenCapture(const QString &path);
    void StartCaptureSession(const QString &path);
    // The main window closes: so does the History window.
    void Close();

private:
    std::unique_ptr<THistorySession> Session_;
    THistoryWindow *Window_ = nullptr;
    // Rows the grids took in the session numbered GridRowsSession_: with the rows the ring holds,
    // how many of the session's messages the grids still show.
    std::uint64_t GridRowsOfSession_ = 0, GridRowsSession_ = 0;
};
