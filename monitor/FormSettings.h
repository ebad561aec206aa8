// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's settings between the settings file (TMonitorSettings) and its controls and
// parts: read at start-up, written at shutdown.

class TFormMain;

class TFormSettings {
public:
    // Reads the settings file into the window: what the file does not say stays as it is. A log
    // file that cannot be kept is reported once the window runs.
    static void Load(TFormMain &form);
    // Writes the window's settings; other keys and sections of the file stay.
    static void Save(const TFormMain &form);
};
