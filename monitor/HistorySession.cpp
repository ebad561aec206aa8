// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySession.h"

#include "MidiBackend.h"

#include <QDateTime>

void THistorySession::StartCaptureSession(const QString &path) {
    // A capture keeps no wall-clock time of its own: its session starts when it is opened.
    Store.NewSession(QDateTime::currentMSecsSinceEpoch() * 1000);
    CaptureName_ = path;
    ++SessionNumber_;
    CaptureOpenedUs_ = SteadyNowNs() / 1000;
}

void THistorySession::StartLiveSession() {
    Store.NewSession();
    CaptureName_.clear();
    ++SessionNumber_;
}
