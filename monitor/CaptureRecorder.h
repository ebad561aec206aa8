// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording both inputs into a Standard MIDI File: every event as taken from an input, before the
// filters, on one clock for both inputs, to the microsecond. The writer holds events for their
// order across the two inputs; what has settled reaches the disk every half second, so a reader
// sees the capture while it grows.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class QWidget;
class TCaptureWriter;
struct TMyMidiEvent;

// A capture that exists with content gives way to "name-2.mid", "name-3.mid", ...: resuming a
// recording at start must not overwrite the capture of the last run. A numbered name goes on with
// the next free number ("name-2.mid" gives "name-3.mid"); a capture without events is used again.
QString FreshCaptureName(const QString &path);

// A capture left in the recording form by a run that died (other programs read only the finished
// form) is finished in place: true when it was. One that a running recorder holds is left alone.
// Shows a progress dialog over dialogParent when it takes longer than half a second. Throws an
// input/output error naming the file when it cannot be read or finished.
bool FinishAbandonedCapture(const QString &path, QWidget *dialogParent);

class TCaptureRecorder : public QObject {
public:
    explicit TCaptureRecorder(QObject *parent = nullptr);
    ~TCaptureRecorder() override;

    bool Recording() const { return Writer_ != nullptr; }
    QString CaptureFileName;   // chosen for recording, then the file being recorded (kept in the settings)
    QString RecordingFileName; // being recorded (another name when resuming would overwrite)
    bool RecordingAtStart = false;
    // Captures that runs which died left in the recording form and that could not be finished at a
    // start: tried again at every start until they are (kept in the settings).
    QStringList UnfinishedCaptures;

    // The user chose a file in a dialog that asked before overwriting it: it is recorded as it is.
    void Choose(const QString &path);
    // From the settings: the capture file, whether it was being recorded at the last close, and the
    // captures still to finish. A recording resumed at start goes into FreshCaptureName's name.
    void Restore(const QString &captureFileName, bool recording, const QStringList &unfinished = {});
    // At start, before a recording resumes: finishes the capture file and UnfinishedCaptures when
    // a run that died left them in the recording form (FinishAbandonedCapture). Those that fail
    // stay in UnfinishedCaptures; each failure is reported.
    void FinishAbandonedCaptures(QWidget *dialogParent);

    // Starts recording into RecordingFileName (CaptureFileName when none), or finishes the file.
    // Throws an input/output error naming the file when it cannot be created or finished.
    void SetRecording(bool value);
    // Adds one event of the input that started at startedAtNs (steady clock). A failing file is
    // reported once, not per event; the event stays pending in the writer.
    void Record(std::uint8_t sourceIndex, std::int64_t startedAtNs, const TMyMidiEvent &event);
    // The input's queue was found empty: nothing older than now, less a margin, can come from it,
    // so the other input's events up to there need not wait for it.
    void NoteDrained(std::uint8_t sourceIndex);
    // Writes what has settled (the flush timer does it twice a second): an event waits until the
    // other input has a later one or was found empty after it, and 3 s at most.
    void Flush();
    // True when the input holds no events not yet taken; none: Flush goes by the events taken only.
    std::function<bool(std::uint8_t sourceIndex)> InputIdle;
    // A JACK period at PipeWire's largest usual quantum, the device thread's wake-up and the
    // slew of the frame clock, with room to spare.
    static constexpr std::int64_t kDrainMarginUs = 100'000;

    QTimer *const TimerCaptureFlush;

private:
    std::unique_ptr<TCaptureWriter> Writer_; // while recording
    std::int64_t StartUs_ = 0; // steady clock at the start of recording
    bool ErrorShown_ = false;
    bool ResumeBeside_ = false; // the recording resumed at start takes a fresh name
};
