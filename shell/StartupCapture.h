// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture named on the command line ("korvane FILE"): opened as File > Open capture opens one,
// once the main window is up and its event loop runs.

#include <QString>

class TFormMain;

// Does nothing for "". An error (no such file, a damaged one) is shown as the menu's would be.
void OpenCaptureWhenUp(TFormMain &window, const QString &file);
