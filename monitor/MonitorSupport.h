// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers the main window and its parts share.

#include "MidiBackend.h"
#include "MidiEvent.h"

#include <QFont>
#include <QString>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

// "Courier New" 8 pt where it exists, otherwise the system's fixed-pitch font at that size.
QFont MonospacedFont();

// Where a file dialog opens when there is no earlier choice: the user's documents folder, else
// home. Never the working folder, which for an installed program may be one the user cannot write.
QString UserFilesFolder();

// The texts of a row are Latin-1 bytes.
inline QString Q(const std::string &s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Input/output failures are reported with the text of this error.
inline std::runtime_error IoError(const QString &text) {
    return std::runtime_error(text.toStdString());
}

// The system's text for an errno value.
QString SystemError(int error);

// Milliseconds of the steady clock, the clock the MIDI inputs stamp their starts with.
inline std::int64_t SteadyMs() {
    return SteadyNowNs() / 1'000'000;
}

// The slot (0 to 3 for A to D) that a row's slot column shows, the first column of a
// system-exclusive message's meaning; -1 for a row without one: channel messages, gaps, and
// messages whose slot column is off ("- ").
int ShownSlot(const TMyMidiEvent &event, const std::string &meaning);
