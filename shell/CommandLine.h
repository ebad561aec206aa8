// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's command line: --help and --version, and Qt's own options, which are left for the
// application object. Handled before anything else so that asking for help writes no file.

// Returns -1 when the program should go on; otherwise the status to end with after --help or
// --version (0) or a usage error (2), the text already printed.
int HandleCommandLine(int argc, char **argv);
