// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a program of this project keeps what it writes and finds what it reads, whether it runs
// from its build folder (everything beside it) or from an installed place (settings in the user's
// configuration folder, shared files in the installed data folder).

#include <QString>

// The settings file of the running program; set once at program start, before any window exists.
extern QString IniFileName;

// Folder of the running program, ending with '/': the folder SetExeDirectory gave (the program
// sets it at start from its own file), else that of the program file as the system reports it.
QString ExeDirectory();
void SetExeDirectory(const QString &folder);

// True when files the program writes cannot live beside it: its folder is not writable, or it is
// the folder the programs are installed into (also for root, who could write there but must not).
bool IsInstalledProgramFolder(const QString &programFolder);

// $XDG_CONFIG_HOME/korvane/ (a relative or empty value is ignored, as the XDG rules say), else
// $HOME/.config/korvane/; ends with '/'. Only computes the name.
QString UserConfigFolder();

// The folder, ending with '/', that holds the settings and the debug log: programFolder itself
// unless it is an installed program's folder, then UserConfigFolder(), created when missing (a
// folder that cannot be created is still returned: writing there reports the error).
QString WritableFilesFolder(const QString &programFolder);

// A file the program reads that is shipped with it: beside the program when it is there (a build
// folder or a copied program), otherwise in the installed data folder (<prefix>/share/korvane)
// found relative to the program's folder, so that a moved installation still finds its files.
QString ProgramDataFile(const QString &programFolder, const QString &name);
