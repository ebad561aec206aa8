// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's command line: --help and --version, an optional capture file to open, and Qt's own
// options, which are left for the application object. Handled before anything else so that asking
// for help writes no file.

#include <QString>

// Returns -1 when the program should go on; otherwise the status to end with after --help or
// --version (0) or a usage error (2), the text already printed. file, when given, gets the capture
// named on the command line ("" for none), as given (the program does not change its folder).
int HandleCommandLine(int argc, char **argv, QString *file = nullptr);
