// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySession.h"

#include <chrono>

void THistorySession::StartCaptureSession(const std::string &path) {
    using namespace std::chrono;
    // A capture keeps no wall-clock time of its own: its session starts when it is opened (to the
    // millisecond, as the session's start is shown).
    Store.NewSession(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() * 1000);
    CaptureName_ = path;
    ++SessionNumber_;
    // The steady clock both inputs stamp with.
    CaptureOpenedUs_ = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void THistorySession::StartLiveSession() {
    Store.NewSession();
    CaptureName_.clear();
    ++SessionNumber_;
}
