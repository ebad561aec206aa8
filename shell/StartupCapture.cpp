// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupCapture.h"

#include "ErrorReport.h"
#include "FrmMain.h"

#include <QFileInfo>
#include <QTimer>

void OpenCaptureWhenUp(TFormMain &window, const QString &file) {
    if (file.isEmpty())
        return;
    // Its messages name the file as the user can find it, whatever the folder it was given from.
    const QString path = QFileInfo(file).absoluteFilePath();
    // A zero timer runs once the event loop has started, after the window was shown.
    QTimer::singleShot(0, &window, [&window, path] { Guarded([&] { window.OpenCapture(path); }); });
}
