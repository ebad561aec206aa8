// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The support unit: values computed once before any window exists (program folder, settings
// file, debug log), the debug log itself, and the case-insensitive search in a stream.

#include "InstallLayout.h" // ExeDirectory, IniFileName
#include "TextSearch.h"    // FindTextInStream, shared with the kit

#include <QString>

#include <chrono>

// "debug.txt" beside the program, or in the user's configuration folder when the program is
// installed (its folder not writable, or the install folder).
extern QString DebugFileName;
// When the debug log was started; the stamps of its lines count from here.
extern std::chrono::steady_clock::time_point StartTick;

// Path of the running program file (from the system, or argv0 when the system cannot say).
QString ProgramFilePath(const char *argv0);
// Folder of the program (with trailing '/') + its file name up to the first '.' + ".INI".
QString IniFileNameFor(const QString &programPath);
// Sets ExeDirectory, DebugFileName and IniFileName from the program's path, and the application's
// name ("Korvane", which message boxes show); creates the user's configuration folder when an
// installed program needs it.
void InitSupportValues(const QString &programPath);

// Begins the debug log afresh, the last run's kept as debug.txt.1 (unless it is empty), sets
// StartTick and writes "Program start". When the last run's log cannot be kept, this run's lines go
// on at its end and the result says why; otherwise it is "".
// Throws std::runtime_error naming the file when it cannot be created or written.
QString StartDebugLog();
// Appends "<elapsed> - <text>" and CR LF. Throws std::runtime_error on an input/output error.
void DebugLog(const QString &text);
// "HH:MM:SS.mmm"; hours keep counting past 23 (days are folded into them).
QString FormatElapsed(std::chrono::milliseconds elapsed);
