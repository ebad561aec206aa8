// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureRecorder.h"

#include "AppSupport.h"
#include "CaptureFinisher.h"
#include "ErrorReport.h"
#include "MidiBackend.h" // SteadyNowNs
#include "Smf.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <QEventLoop>
#include <QProgressDialog>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace {
// A capture without events (a run that recorded nothing) holds nothing to keep. One in the recording
// form may be recorded now or is still to be finished, and what cannot be read is not a capture:
// those are kept.
bool HoldsNoEvents(const QString &path) {
    struct TFound {};
    try {
        const std::string name = path.toStdString();
        if (IsRecordingForm(name))
            return false;
        ReadSmfFile(name, 1, [](TCaptureEvent &&) { throw TFound{}; });
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

QString FreshCaptureName(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && (info.size() == 0 || HoldsNoEvents(path))))
        return path;
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The number of a resumed name goes on ("take-3.mid" after "take-2.mid"): a suffix on a suffix
    // would grow with every start.
    QString base = info.completeBaseName();
    int n = 2;
    static const QRegularExpression numbered(QStringLiteral("^(.+)-([1-9][0-9]{0,8})$"));
    if (const QRegularExpressionMatch m = numbered.match(base); m.hasMatch()) {
        base = m.captured(1);
        n = std::max(n, m.captured(2).toInt() + 1);
    }
    const QString stem = info.path() + QLatin1Char('/') + base;
    for (;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

TCaptureRecorder::TCaptureRecorder(QObject *parent) : QObject(parent), TimerCaptureFlush(new QTimer(this)) {
    TimerCaptureFlush->setInterval(500);
    connect(TimerCaptureFlush, &QTimer::timeout, this, [this] { Flush(); });
}

TCaptureRecorder::~TCaptureRecorder() {
    WaitForFinishing();
}

void TCaptureRecorder::Choose(const QString &path) {
    CaptureFileName = path;
    RecordingFileName = path;
}

void TCaptureRecorder::Restore(const QString &captureFileName, bool recording,
                               const QStringList &unfinished) {
    CaptureFileName = captureFileName;
    UnfinishedCaptures = unfinished;
    RecordingAtStart = recording && !CaptureFileName.isEmpty();
    // The name is chosen as recording starts, once the last run's capture is finished: a capture
    // that holds no event then is used again instead of being left behind.
    RecordingFileName.clear();
    ResumeBeside_ = RecordingAtStart;
}

void TCaptureRecorder::FinishAbandonedCaptures(QWidget *dialogParent) {
    QStringList names = UnfinishedCaptures;
    if (!CaptureFileName.isEmpty() && !names.contains(CaptureFileName))
        names.append(CaptureFileName);
    UnfinishedCaptures.clear();
    for (const QString &name : names) {
        try {
            FinishAbandonedCapture(name, dialogParent);
        } catch (...) {
            UnfinishedCaptures.append(name);
            ReportCurrentException();
        }
    }
}

void TCaptureRecorder::SetRecording(bool value) {
    if (value == Recording())
        return;
    if (value) {
        if (RecordingFileName.isEmpty())
            RecordingFileName = ResumeBeside_ ? FreshCaptureName(CaptureFileName) : CaptureFileName;
        ResumeBeside_ = false;
        std::unique_ptr<TCaptureWriter> writer = NewWriter();
        try {
            writer->Open(RecordingFileName.toStdString());
        } catch (const std::exception &e) {
            throw IoError(QStringLiteral("Cannot record the capture \"%1\": %2")
                              .arg(RecordingFileName, QString::fromLocal8Bit(e.what())));
        }
        Writer_ = std::move(writer);
        // The settings name the file being written, so that a start after a crash finds it.
        CaptureFileName = RecordingFileName;
        StartUs_ = SteadyNowNs() / 1000;
        ErrorShown_ = false;
        TimerCaptureFlush->start();
        return;
    }
    TimerCaptureFlush->stop();
    std::unique_ptr<TCaptureWriter> writer = std::move(Writer_);
    const QString name = RecordingFileName;
    RecordingFileName.clear();
    WaitForFinishing();
    try {
        writer->Finish();
    } catch (const std::exception &e) {
        throw IoError(QStringLiteral("Cannot finish the capture \"%1\": %2")
                          .arg(name, QString::fromLocal8Bit(e.what())));
    }
}

std::unique_ptr<TCaptureWriter> TCaptureRecorder::NewWriter() const {
    return TrackLimit ? std::make_unique<TCaptureWriter>(TrackLimit) : std::make_unique<TCaptureWriter>();
}

void TCaptureRecorder::GoOnInNewCapture() {
    const QString full = RecordingFileName;
    const QString next = FreshCaptureName(full);
    std::unique_ptr<TCaptureWriter> writer = NewWriter();
    try {
        writer->Open(next.toStdString());
    } catch (const std::exception &e) {
        throw IoError(
            QStringLiteral("Cannot record the capture \"%1\" that goes on after the full \"%2\": %3")
                .arg(next, full, QString::fromLocal8Bit(e.what())));
    }
    std::unique_ptr<TCaptureWriter> old = std::exchange(Writer_, std::move(writer));
    RecordingFileName = next;
    CaptureFileName = next;
    // Rewriting a full capture takes a while: it is done beside the recording, and until it is done
    // it counts as unfinished, so that a start after a crash finishes it.
    UnfinishedCaptures.append(full);
    Finishing_.emplace_back([this, old = std::move(old), full] {
        QString error;
        try {
            old->Finish();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, full, error] {
                if (error.isEmpty())
                    UnfinishedCaptures.removeAll(full);
                if (RecordingFileChanged)
                    RecordingFileChanged();
                if (!error.isEmpty())
                    Guarded([&] {
                        throw IoError(
                            QStringLiteral("Cannot finish the capture \"%1\": %2").arg(full, error));
                    });
            },
            Qt::QueuedConnection);
    });
    if (RecordingFileChanged)
        RecordingFileChanged();
}

void TCaptureRecorder::WaitForFinishing() {
    for (std::thread &t : Finishing_)
        t.join();
    Finishing_.clear();
}

void TCaptureRecorder::Record(std::uint8_t sourceIndex, std::int64_t startedAtNs, const TMyMidiEvent &event) {
    if (!Writer_)
        return;
    // Both inputs on one clock: the event's time counts from its input's start.
    const std::int64_t at = startedAtNs / 1000 + static_cast<std::int64_t>(event.TimeStampUs);
    const auto sinceStart = static_cast<std::uint64_t>(std::max<std::int64_t>(at - StartUs_, 0));
    GuardedOnce(ErrorShown_, [&] {
        try {
            Writer_->AddUs(sourceIndex, sinceStart, event);
        } catch (const ECaptureFull &) {
            GoOnInNewCapture();
            Writer_->AddUs(sourceIndex, sinceStart, event);
        }
    });
}

void TCaptureRecorder::Flush() {
    if (Writer_)
        GuardedOnce(ErrorShown_, [&] { Writer_->Flush(); });
}

bool FinishAbandonedCapture(const QString &path, QWidget *dialogParent) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const std::string name = path.toStdString();
    const auto failed = [&](const std::exception &e) {
        return IoError(QStringLiteral("Cannot finish the capture \"%1\" left by the last run: %2")
                           .arg(path, QString::fromLocal8Bit(e.what())));
    };
    try {
        if (!IsRecordingForm(name))
            return false;
    } catch (const std::exception &e) {
        throw failed(e);
    }
    // Finishing reads the recording twice; a long one shows a dialog while the window waits.
    std::exception_ptr error;
    bool finished = false;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            finished = TCaptureFinisher(name).FinishAbandoned();
        } catch (const ECaptureBusy &) {
            // a running recorder holds it: it is not left over
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    {
        QProgressDialog progress(
            QStringLiteral("Finishing the capture %1 left by the last run ...").arg(QFileInfo(path).fileName()),
            QString(), 0, 0, dialogParent);
        progress.setObjectName(QStringLiteral("ProgressFinishCapture"));
        progress.setWindowTitle(QStringLiteral("Finish capture"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(500);
        progress.setValue(0);
        loop.exec();
    }
    worker.join();
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            throw failed(e);
        }
    }
    return finished;
}
