// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The File menu's captures: Record capture (asks for a file, records into it, checked while
// recording; chosen again it finishes the file) and Open capture (asks for a file and shows it as
// a session of its own in the History), each asking first in the folder of the last capture. The
// recording state is written to the settings file as it changes, so that a start after a crash
// knows which file was being written.

#include <QString>

class TFormMain;

class TCaptureMenu {
public:
    explicit TCaptureMenu(TFormMain &form) : F_(form) {}

    void RecordClick();
    // Starts or finishes recording; the menu entry shows what the recorder does, also when a step
    // raised (the error passes on).
    void SetRecording(bool value);
    void SaveRecordingState();
    void OpenClick();
    // Returns at once; the file is shown as it is read.
    void Open(const QString &path);

private:
    // Where the file dialogs start: the folder of the capture opened or recorded last, else
    // Documents or home.
    QString StartFolder() const;

    TFormMain &F_;
};
