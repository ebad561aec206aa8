// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureOpener.h"

#include "AppSupport.h"
#include "CaptureFeeder.h"
#include "ErrorReport.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <sys/stat.h>
#include <vector>

namespace {
// Without a source of their own, raw bytes and hex text count as the synthesizer's, like
// korvane-decode.
constexpr int kDefaultSource = 1;

// A pipe or a device would hold the reading thread in open or read until something writes to it:
// the window opens files only (korvane-decode reads the others). A missing file is the reader's to
// name.
void RefuseAllButFiles(const QString &path) {
    struct stat st {};
    if (::stat(path.toStdString().c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return;
    const QString kind = S_ISFIFO(st.st_mode)   ? QStringLiteral("a named pipe (FIFO)")
                         : S_ISCHR(st.st_mode)  ? QStringLiteral("a character device")
                         : S_ISBLK(st.st_mode)  ? QStringLiteral("a block device")
                         : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                         : S_ISDIR(st.st_mode)  ? QStringLiteral("a folder")
                                                : QStringLiteral("a special file");
    throw IoError(
        QStringLiteral("Cannot open the capture \"%1\": it is %2, not a regular file.").arg(path, kind));
}

QString ExceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

TCaptureOpener::TCaptureOpener(QWidget *dialogParent, TSink sink)
    : QObject(dialogParent), TimerFeedCapture(new QTimer(this)), DialogParent_(dialogParent),
      Sink_(std::move(sink)) {
    TimerFeedCapture->setInterval(0);
    connect(TimerFeedCapture, &QTimer::timeout, this, [this] { Guarded([this] { FeedSlice(); }); });
}

TCaptureOpener::~TCaptureOpener() = default;

void TCaptureOpener::Open(const QString &path) {
    RefuseAllButFiles(path);
    if (Feeder_)
        Guarded([this] { Cancel(); }); // its report must not keep the new file from opening
    // The one place a capture is read: the feeder reads it on a thread of its own.
    Feeder_ = std::make_unique<TCaptureFeeder>(path.toStdString(), kDefaultSource);
    Path_ = path;
    ++Opening_;
    Count_ = Unreadable_ = Failed_ = 0;
    Cancelled_ = false;
    if (OnOpeningChange)
        OnOpeningChange(true);
    ProgressOpenCapture =
        new QProgressDialog(QStringLiteral("Opening the capture %1 ...").arg(QFileInfo(path).fileName()),
                            QStringLiteral("Cancel"), 0, 1000, DialogParent_);
    ProgressOpenCapture->setObjectName(QStringLiteral("ProgressOpenCapture"));
    ProgressOpenCapture->setWindowTitle(QStringLiteral("Open capture"));
    ProgressOpenCapture->setWindowModality(Qt::WindowModal);
    ProgressOpenCapture->setAutoClose(false);
    ProgressOpenCapture->setAutoReset(false);
    ProgressOpenCapture->setMinimumDuration(500); // small files open without a flash of a dialog
    ProgressOpenCapture->setValue(0);
    connect(ProgressOpenCapture, &QProgressDialog::canceled, this, [this] { Guarded([this] { Cancel(); }); });
    TimerFeedCapture->start();
}

void TCaptureOpener::FeedSlice() {
    // One slice at a time: an error box opened while a slice runs (a log write that fails) runs an
    // event loop, and a slice fed from there would come before the rest of this one. The timer
    // rests while a slice runs; a slice that finds the opening cancelled or replaced meanwhile stops.
    if (!Feeder_ || Feeding_)
        return;
    Feeding_ = true;
    TimerFeedCapture->stop();
    const std::uint64_t opening = Opening_;
    const auto stillOpening = [this, opening] { return Feeder_ && Opening_ == opening; };
    if (OnSliceBegins)
        Guarded(OnSliceBegins);
    // Rows for a share of a frame, then the event loop runs: the window stays responsive. A block
    // (a few thousand events, a millisecond or two) is handed on whole within one slice, so what
    // follows an event in its block follows it before the grids are painted.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
    bool more = true;
    while (stillOpening()) {
        if (Next_ == Block_.size()) {
            Next_ = 0;
            more = Feeder_->Take(Block_, until); // the reader may be a moment behind
            if (Block_.empty())
                break;
            ChannelMessagesAfter_.resize(Block_.size());
            std::uint32_t after = 0;
            for (std::size_t i = Block_.size(); i-- > 0;) {
                ChannelMessagesAfter_[i] = after;
                after += IsChannelMessage(Block_[i].Event);
            }
        }
        while (Next_ < Block_.size() && stillOpening()) {
            const std::size_t i = Next_++;
            Feed(Block_[i], ChannelMessagesAfter_[i]);
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
    }
    // The slice's rows are shown and its log records written before the event loop runs again.
    if (OnSliceEnds)
        Guarded(OnSliceEnds);
    if (stillOpening() && ProgressOpenCapture)
        ProgressOpenCapture->setValue(static_cast<int>(Feeder_->Progress() * 1000));
    Feeding_ = false;
    if (!stillOpening()) {
        Block_.clear();
        Next_ = 0;
        if (Feeder_) // another capture was opened meanwhile: its slices go on
            TimerFeedCapture->start();
        return;
    }
    if (more || Next_ < Block_.size())
        TimerFeedCapture->start();
    else
        End();
}

// Each event on its own: one that fails costs its row, not the rest of its batch, and is counted
// for the report at the end.
void TCaptureOpener::Feed(const TCaptureEvent &e, std::size_t channelMessagesAfter) {
    ++Count_;
    try {
        if (!Sink_(static_cast<std::uint8_t>(e.SourceIndex), e.Event, channelMessagesAfter) &&
            Unreadable_++ == 0) {
            FirstUnreadable_ = Count_;
            FirstUnreadableOffset_ = e.Offset;
        }
    } catch (...) {
        if (Failed_++ == 0) {
            FirstFailed_ = Count_;
            FirstFailedOffset_ = e.Offset;
            FirstFailure_ = ExceptionText(std::current_exception());
        }
    }
}

void TCaptureOpener::Cancel() {
    if (!Feeder_)
        return;
    Feeder_.reset(); // cancels the reading
    Cancelled_ = true;
    End();
}

void TCaptureOpener::End() {
    TimerFeedCapture->stop();
    if (!Feeding_) { // else the slice that runs lets go of its block when it sees the end
        Block_.clear();
        Next_ = 0;
    }
    QString error = Feeder_ ? QString::fromLocal8Bit(Feeder_->Error().c_str()) : QString();
    const bool whole = Feeder_ && Feeder_->ErrorIsWhole();
    QString report;
    if (Unreadable_ > 0) {
        const QString file = QStringLiteral("The capture \"%1\" ").arg(Path_);
        report = Unreadable_ == 1
                     ? file + QStringLiteral("holds 1 message that could not be interpreted (range error): "
                                             "message %1, at byte %2.")
                                  .arg(FirstUnreadable_)
                                  .arg(FirstUnreadableOffset_)
                     : file + QStringLiteral("holds %1 messages that could not be interpreted (range error); "
                                             "the first is message %2, at byte %3.")
                                  .arg(Unreadable_)
                                  .arg(FirstUnreadable_)
                                  .arg(FirstUnreadableOffset_);
        Unreadable_ = 0;
    }
    if (Failed_ > 0) {
        const QString file = QStringLiteral("The capture \"%1\" ").arg(Path_);
        report +=
            (report.isEmpty() ? QString() : QStringLiteral("\n")) +
            (Failed_ == 1 ? file + QStringLiteral("holds 1 message that could not be shown: message %1, at "
                                                  "byte %2: %3")
                                       .arg(FirstFailed_)
                                       .arg(FirstFailedOffset_)
                                       .arg(FirstFailure_)
                          : file + QStringLiteral("holds %1 messages that could not be shown; the first is "
                                                  "message %2, at byte %3: %4")
                                       .arg(Failed_)
                                       .arg(FirstFailed_)
                                       .arg(FirstFailedOffset_)
                                       .arg(FirstFailure_));
        Failed_ = 0;
    }
    Feeder_.reset();
    EndNote_ = QStringLiteral("Capture %1: %2 messages from \"%3\"")
                   .arg(Cancelled_        ? QStringLiteral("opening cancelled")
                        : error.isEmpty() ? QStringLiteral("opened")
                                          : QStringLiteral("opening stopped at an error"))
                   .arg(Count_)
                   .arg(Path_);
    if (ProgressOpenCapture) {
        ProgressOpenCapture->disconnect(this);
        ProgressOpenCapture->close();
        ProgressOpenCapture->deleteLater();
        ProgressOpenCapture = nullptr;
    }
    if (OnOpeningChange)
        OnOpeningChange(false);
    if (!error.isEmpty())
        report += (report.isEmpty() ? QString() : QStringLiteral("\n")) +
                  (whole ? error : QStringLiteral("Cannot open the capture \"%1\": %2").arg(Path_, error));
    if (!report.isEmpty())
        throw IoError(report);
}
