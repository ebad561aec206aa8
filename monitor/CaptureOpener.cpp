// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureOpener.h"

#include "CaptureFeeder.h"
#include "ErrorReport.h"
#include "MonitorSupport.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

#include <chrono>
#include <thread>
#include <vector>

namespace {
// Without a source of their own, raw bytes and hex text count as the synthesizer's, like
// korvane-decode.
constexpr int kDefaultSource = 1;
} // namespace

TCaptureOpener::TCaptureOpener(QWidget *dialogParent, TSink sink)
    : QObject(dialogParent), TimerFeedCapture(new QTimer(this)), DialogParent_(dialogParent),
      Sink_(std::move(sink)) {
    TimerFeedCapture->setInterval(0);
    connect(TimerFeedCapture, &QTimer::timeout, this, [this] { Guarded([this] { FeedSlice(); }); });
}

TCaptureOpener::~TCaptureOpener() = default;

void TCaptureOpener::Open(const QString &path) {
    if (Feeder_)
        Cancel();
    // The one place a capture is read: the feeder reads it on a thread of its own.
    Feeder_ = std::make_unique<TCaptureFeeder>(path.toStdString(), kDefaultSource);
    Path_ = path;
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
    connect(ProgressOpenCapture, &QProgressDialog::canceled, this, [this] { Cancel(); });
    TimerFeedCapture->start();
}

void TCaptureOpener::FeedSlice() {
    if (!Feeder_)
        return;
    // Rows for a share of a frame, then the event loop runs: the window stays responsive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
    std::vector<TCaptureEvent> batch;
    batch.reserve(256);
    bool more = true;
    do {
        batch.clear();
        more = Feeder_->Take(batch, 256);
        for (TCaptureEvent &e : batch)
            Sink_(static_cast<std::uint8_t>(e.SourceIndex), e.Event);
        if (batch.empty() && more) {
            std::this_thread::yield(); // the reader is behind; give it the processor
            break;
        }
    } while (more && std::chrono::steady_clock::now() < until);
    if (ProgressOpenCapture)
        ProgressOpenCapture->setValue(static_cast<int>(Feeder_->Progress() * 1000));
    if (!more)
        End();
}

void TCaptureOpener::Cancel() {
    if (!Feeder_)
        return;
    Feeder_.reset(); // cancels the reading
    End();
}

void TCaptureOpener::End() {
    TimerFeedCapture->stop();
    const QString error = Feeder_ ? QString::fromLocal8Bit(Feeder_->Error().c_str()) : QString();
    Feeder_.reset();
    if (ProgressOpenCapture) {
        ProgressOpenCapture->disconnect(this);
        ProgressOpenCapture->close();
        ProgressOpenCapture->deleteLater();
        ProgressOpenCapture = nullptr;
    }
    if (OnOpeningChange)
        OnOpeningChange(false);
    if (!error.isEmpty())
        throw IoError(QStringLiteral("Cannot open the capture \"%1\": %2").arg(Path_, error));
}
