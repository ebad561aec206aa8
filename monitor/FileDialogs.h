// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's file dialogs. Each returns the chosen file, or "" when cancelled.

#include <QString>

class QWidget;

// The log file to write: current is the file chosen now ("" for none).
QString AskLogFileDialog(QWidget *parent, const QString &current);
// The capture to record into: current is the capture file chosen last ("" for none: the dialog
// starts in folder).
QString AskRecordCaptureDialog(QWidget *parent, const QString &current, const QString &folder);
// The capture to open, starting in folder.
QString AskOpenCaptureDialog(QWidget *parent, const QString &folder);
