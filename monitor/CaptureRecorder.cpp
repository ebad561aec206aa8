// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureRecorder.h"

#include "ErrorReport.h"
#include "MidiBackend.h" // SteadyNowNs
#include "MonitorSupport.h"
#include "Smf.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

QString FreshCaptureName(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return path;
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

TCaptureRecorder::TCaptureRecorder(QObject *parent) : QObject(parent), TimerCaptureFlush(new QTimer(this)) {
    TimerCaptureFlush->setInterval(500);
    connect(TimerCaptureFlush, &QTimer::timeout, this, [this] { Flush(); });
}

TCaptureRecorder::~TCaptureRecorder() = default;

void TCaptureRecorder::Choose(const QString &path) {
    CaptureFileName = path;
    RecordingFileName = path;
}

void TCaptureRecorder::Restore(const QString &captureFileName, bool recording) {
    CaptureFileName = captureFileName;
    RecordingAtStart = recording && !CaptureFileName.isEmpty();
    if (RecordingAtStart)
        RecordingFileName = FreshCaptureName(CaptureFileName);
}

void TCaptureRecorder::SetRecording(bool value) {
    if (value == Recording_)
        return;
    if (value) {
        if (RecordingFileName.isEmpty())
            RecordingFileName = CaptureFileName;
        auto writer = std::make_unique<TCaptureWriter>();
        try {
            writer->Open(RecordingFileName.toStdString());
        } catch (const std::exception &e) {
            throw IoError(QStringLiteral("Cannot record the capture \"%1\": %2")
                              .arg(RecordingFileName, QString::fromLocal8Bit(e.what())));
        }
        Writer_ = std::move(writer);
        StartUs_ = SteadyNowNs() / 1000;
        ErrorShown_ = false;
        Recording_ = true;
        TimerCaptureFlush->start();
        return;
    }
    Recording_ = false;
    TimerCaptureFlush->stop();
    std::unique_ptr<TCaptureWriter> writer = std::move(Writer_);
    const QString name = RecordingFileName;
    RecordingFileName.clear();
    try {
        writer->Finish();
    } catch (const std::exception &e) {
        throw IoError(QStringLiteral("Cannot finish the capture \"%1\": %2")
                          .arg(name, QString::fromLocal8Bit(e.what())));
    }
}

void TCaptureRecorder::Record(std::uint8_t sourceIndex, std::int64_t startedAtNs, const TMyMidiEvent &event) {
    if (!Writer_)
        return;
    // Both inputs on one clock: the event's time counts from its input's start. The writer puts the
    // two inputs' events in time order.
    const std::int64_t at = startedAtNs / 1000 + static_cast<std::int64_t>(event.TimeStampUs);
    const std::int64_t sinceStart = std::max<std::int64_t>(at - StartUs_, 0);
    try {
        Writer_->AddUs(sourceIndex, static_cast<std::uint64_t>(sinceStart), event);
        ErrorShown_ = false;
    } catch (...) {
        if (!ErrorShown_) {
            ErrorShown_ = true;
            ReportCurrentException();
        }
    }
}

void TCaptureRecorder::Flush() {
    if (!Writer_)
        return;
    try {
        const bool idle = InputsIdle && InputsIdle();
        const std::int64_t now = std::max<std::int64_t>(SteadyNowNs() / 1000 - StartUs_, 0);
        Writer_->FlushSettled(idle ? static_cast<std::uint64_t>(now) : 0);
        ErrorShown_ = false;
    } catch (...) {
        if (!ErrorShown_) {
            ErrorShown_ = true;
            ReportCurrentException();
        }
    }
}
