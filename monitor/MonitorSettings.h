// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window keeps from one run to the next, as plain values, and their place in the
// section "Settings" of the settings file. The window fills them before saving and applies them
// after loading.

#include "HistoryStore.h"
#include "Interpreter.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class TIniFile;

// A window's place and size in pixels. Kept as four numbers: stored values may be anything.
struct TWindowPlace {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TWindowPlace &) const = default;
};

struct TMonitorSettings {
    TWindowPlace Place;       // "Left", "Top", "Width", "Height"
    int ScalePercent = 0;     // "Scale": the screen's scale factor the place was taken at; 0 unknown
    QString MidiIn1, MidiIn2; // product names of the two inputs
    QString Logfile;
    bool Running = false;
    QString CaptureFile;
    bool Recording = false;
    // "CaptureFolder": where the last capture was opened or recorded; "ExportFolder": where the
    // History last exported to ("" for none yet)
    QString CaptureFolder, ExportFolder;
    // "UnfinishedCapture1", "UnfinishedCapture2", ... up to the first empty one
    QStringList UnfinishedCaptures;
    TFilterSet MsgFilter{}; // "MsgFilter0" .. "MsgFilter7"
    TFilterSet ChFilter{};  // "ChFilter0" .. "ChFilter7"
    // The History's store keeps at most this many MiB, dropping its oldest messages beyond
    // (kHistoryLimitKey); a value below kMinHistoryLimitMiB counts as that.
    std::uint32_t HistoryLimitMiB = kDefaultHistoryLimitMiB;

    // Reads every key; a missing key, or a value that is not a number where one is wanted, keeps
    // the value the field has.
    void Load(const TIniFile &ini);
    // Writes every key in the file's order, the place and size only when withPlace (a maximized
    // window keeps the normal place saved before). Other keys and sections stay.
    void Save(TIniFile &ini, bool withPlace) const;
    // Only the capture file, whether it is being recorded and the captures still to finish: written
    // as recording starts and stops.
    static void SaveRecording(TIniFile &ini, const QString &captureFile, bool recording,
                              const QStringList &unfinished = {});
    // Single groups of keys, written as the user changes them.
    static void SavePlace(TIniFile &ini, const TWindowPlace &place, int scalePercent);
    static void SaveInputs(TIniFile &ini, const QString &midiIn1, const QString &midiIn2);
    static void SaveRunning(TIniFile &ini, bool running);
};

// A stored place and size that would put the window off the screen, or make it smaller than
// 640 x 480, is corrected: each of left, top, width and height on its own.
TWindowPlace ClampWindowGeometry(TWindowPlace stored, const QSize &screen);
// A place taken at another scale factor may reach past the screen it lands on: it is moved onto
// that screen, and made smaller where it is larger than the screen (not below minimum).
TWindowPlace FitOnScreen(TWindowPlace place, const QRect &screen, const QSize &minimum);
