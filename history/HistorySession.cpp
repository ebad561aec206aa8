// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySession.h"

#include "CaptureReader.h"

#include <chrono>
#include <fstream>

namespace {

// Only a Standard MIDI File gives its events times; raw bytes and hex text are read as they come. A
// file that cannot be read says nothing either way: its capture is opened (and its error shown)
// elsewhere.
bool FileHasTimes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char start[4096];
    in.read(start, sizeof start);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0)
        return true;
    return CaptureKindOfFile(path, reinterpret_cast<const std::uint8_t *>(start), n) == TCaptureKind::Smf;
}

} // namespace

void THistorySession::StartCaptureSession(const std::string &path) {
    using namespace std::chrono;
    // A capture keeps no wall-clock time of its own: its session starts when it is opened (to the
    // millisecond, as the session's start is shown).
    Store.NewSession(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() * 1000);
    CaptureName_ = path;
    Timed_ = FileHasTimes(path);
    ++SessionNumber_;
    // The steady clock both inputs stamp with.
    CaptureOpenedUs_ = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void THistorySession::StartLiveSession() {
    Store.NewSession();
    CaptureName_.clear();
    Timed_ = true;
    ++SessionNumber_;
}
