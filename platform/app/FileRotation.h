// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files a program begins afresh at each start (its log, its debug log) keep the last run's content
// one step back, as NAME.1, instead of losing it to the new run.

#include <QString>

// Renames the file at path to path + ".1", replacing what had that name. Returns "" when it did,
// and when there is nothing to keep (no file, or an empty one). Otherwise returns why not (a
// symbolic link, which renaming would take away from what it points to, or the system's error)
// and leaves the file as it is.
QString KeepAsPrevious(const QString &path);
