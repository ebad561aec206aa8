// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a capture: its events are handed on as fast as they can be shown, a share of a frame at
// a time, so the window keeps painting and taking live events while a large file is read. A
// progress dialog with Cancel shows when opening takes longer than half a second.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;
class QTimer;
class QWidget;
class TCaptureFeeder;
struct TMyMidiEvent;

class TCaptureOpener : public QObject {
public:
    // Where each event of the file goes, with its SourceIndex.
    using TSink = std::function<void(std::uint8_t sourceIndex, const TMyMidiEvent &event)>;

    // The progress dialog is a window of dialogParent.
    TCaptureOpener(QWidget *dialogParent, TSink sink);
    ~TCaptureOpener() override;

    // Returns at once; the file is shown as it is read. A capture still opening is cancelled.
    void Open(const QString &path);
    // Stops reading: what was shown stays, the rest is dropped.
    void Cancel();
    bool Opening() const { return Feeder_ != nullptr; }

    // Told when opening begins (true) and ends (false).
    std::function<void(bool opening)> OnOpeningChange;

    QProgressDialog *ProgressOpenCapture = nullptr; // while a capture is being opened
    QTimer *const TimerFeedCapture;

private:
    // Throws an input/output error naming the file when reading stopped at damage.
    void FeedSlice();
    void End();

    QWidget *DialogParent_;
    TSink Sink_;
    std::unique_ptr<TCaptureFeeder> Feeder_;
    QString Path_;
};
