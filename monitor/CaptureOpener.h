// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a capture: its events are handed on as fast as they can be shown, a share of a frame at
// a time, so the window keeps painting and taking live events while a large file is read. A
// progress dialog with Cancel shows when opening takes longer than half a second.

#include "Smf.h" // TCaptureEvent

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QProgressDialog;
class QTimer;
class QWidget;
class TCaptureFeeder;
struct TMyMidiEvent;

// A message that makes a row whatever the filters say: a note, a controller, a program change.
inline bool IsChannelMessage(const TMyMidiEvent &e) {
    return !e.IsGap() && e.StatusByte >= 0x80 && e.StatusByte < 0xF0;
}

class TCaptureOpener : public QObject {
public:
    // Where each event of the file goes, with its SourceIndex and the number of channel messages
    // that follow it within the same slice (each of them makes a row: a row that many rows are
    // written after is never seen). False: the interpreter could not read it (a range error);
    // feeding goes on and the end of the file reports how many.
    using TSink = std::function<bool(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                                     std::size_t channelMessagesAfter)>;

    // The progress dialog is a window of dialogParent.
    TCaptureOpener(QWidget *dialogParent, TSink sink);
    ~TCaptureOpener() override;

    // Returns at once; the file is shown as it is read. A capture still opening is cancelled.
    // Throws an input/output error, opening nothing, when the path names no file but a pipe, a
    // device or a folder.
    void Open(const QString &path);
    // Stops reading: what was shown stays, the rest is dropped.
    void Cancel();
    bool Opening() const { return Feeder_ != nullptr; }

    // Told before a slice hands on its first event and after its last, before the event loop runs
    // again: where the rows of a slice are gathered and its log records written in one go.
    std::function<void()> OnSliceBegins, OnSliceEnds;
    // Told when opening begins (true) and ends (false).
    std::function<void(bool opening)> OnOpeningChange;
    // How the last opening ended, for the debug log: "Capture opened: N messages from \"PATH\""
    // (or "cancelled", or "stopped at an error"). Set before OnOpeningChange(false).
    const QString &EndNote() const { return EndNote_; }

    QProgressDialog *ProgressOpenCapture = nullptr; // while a capture is being opened
    QTimer *const TimerFeedCapture;

private:
    // Throws an input/output error naming the file when reading stopped at damage or the file
    // held messages that could not be interpreted: one report for the whole file.
    void FeedSlice();
    void Feed(const TCaptureEvent &event, std::size_t channelMessagesAfter);
    void End();

    QWidget *DialogParent_;
    TSink Sink_;
    std::unique_ptr<TCaptureFeeder> Feeder_;
    std::vector<TCaptureEvent> Block_; // taken from the feeder; handed on from Next_
    std::size_t Next_ = 0;
    std::vector<std::uint32_t> ChannelMessagesAfter_; // of each event of Block_, to its end
    QString Path_;
    std::uint64_t Count_ = 0;      // events taken, counted as korvane-decode counts its messages
    std::uint64_t Unreadable_ = 0; // of which the interpreter could not read
    std::uint64_t FirstUnreadable_ = 0, FirstUnreadableOffset_ = 0;
    std::uint64_t Failed_ = 0; // of which showing failed otherwise (the first one's error is kept)
    std::uint64_t FirstFailed_ = 0, FirstFailedOffset_ = 0;
    QString FirstFailure_;
    bool Cancelled_ = false;
    QString EndNote_;
    std::uint64_t Opening_ = 0; // counts the openings: a slice stops when it is no longer its own
    bool Feeding_ = false;      // a slice runs
};
