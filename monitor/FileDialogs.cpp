// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogs.h"

#include "AppSupport.h"

#include <QFileDialog>

namespace {

// Asks the user for a file to log to, record into or open, with one function for each. The two
// that write set up their own QFileDialog and pass it to Chosen, which runs it and returns the
// first selected file, or an empty string on cancel. Opening uses Qt's static call, which also
// returns an empty string on cancel.
QString Chosen(QFileDialog &dialog) {
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        return dialog.selectedFiles().first();
    return {};
}

} // namespace

QString AskLogFileDialog(QWidget *parent, const QString &current) {
    QFileDialog dialog(parent, QStringLiteral("select a logfile"),
                       current.isEmpty() ? UserFilesFolder() : current,
                       QStringLiteral("Log files (*.txt);;All files (*.*)"));
    dialog.setObjectName(QStringLiteral("OpenDialogLogFile"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The log file may be one that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added only to a name typed without a suffix: session becomes session.txt, session.log stays.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!current.isEmpty())
        dialog.selectFile(current);
    return Chosen(dialog);
}

QString AskRecordCaptureDialog(QWidget *parent, const QString &current, const QString &folder) {
    QFileDialog dialog(parent, QStringLiteral("Record capture"), current.isEmpty() ? folder : current,
                       QStringLiteral("Standard MIDI files (*.mid);;All files (*)"));
    dialog.setObjectName(QStringLiteral("SaveDialogCapture"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("mid"));
    // With no earlier capture the dialog opens in folder and no name is preselected.
    if (!current.isEmpty())
        dialog.selectFile(current);
    return Chosen(dialog);
}

QString AskOpenCaptureDialog(QWidget *parent, const QString &folder) {
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Open capture"), folder,
        QStringLiteral("Captures (*.mid *.midi *.syx *.txt *.hex);;All files (*)"));
}
