// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording both inputs into a Standard MIDI File: every event as taken from an input, before the
// filters, on one clock for both inputs, to the microsecond. Each input's events are written in its
// own order at their own times whatever the other input does; what was taken reaches the disk
// every half second, so a reader sees the capture while it grows. A capture that reaches a limit
// of the file format gives way to a numbered one, on the same clock.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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
    // reported once, not per event; the event stays pending in the writer. An event the capture
    // cannot take within the file format's limits goes into a new capture, FreshCaptureName's
    // name, while the full one is finished beside the recording.
    void Record(std::uint8_t sourceIndex, std::int64_t startedAtNs, const TMyMidiEvent &event);
    // Writes what was taken (the flush timer does it twice a second).
    void Flush();
    // The largest track a capture takes (0: the file format's limit); tests set a small one.
    std::uint64_t TrackLimit = 0;
    // Called when the recording went on in a new capture (RecordingFileName), and when a full one
    // was finished or could not be (UnfinishedCaptures): the settings follow.
    std::function<void()> RecordingFileChanged;

    QTimer *const TimerCaptureFlush;

private:
    std::unique_ptr<TCaptureWriter> NewWriter() const;
    // The capture is full: the recording goes on in a new one.
    void GoOnInNewCapture();
    void WaitForFinishing();

    std::unique_ptr<TCaptureWriter> Writer_; // while recording
    std::vector<std::thread> Finishing_;     // full captures being finished
    std::int64_t StartUs_ = 0; // steady clock at the start of recording
    bool ErrorShown_ = false;
    bool ResumeBeside_ = false; // the recording resumed at start takes a fresh name
};
