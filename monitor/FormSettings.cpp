// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSettings.h"

#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FrmMain.h"
#include "HistorySession.h"
#include "HistoryWindow.h"
#include "IniFile.h"
#include "MonitorSettings.h"
#include "SettingsKeeper.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

// Carries the settings between the settings file and the live window, with a TMonitorSettings in
// between. Load fills it from the window, lets the file overwrite it, then hands the values out to
// the window, its recorder and its History window; Save gathers from the same places and writes.
// Load needs the controls, the recorder and the History already in place.
void TFormSettings::Load(TFormMain &f) {
    // What the file does not say stays as it is.
    TMonitorSettings s;
    s.Place = {f.x(), f.y(), f.width(), f.height()};
    s.MidiIn1 = f.Input1Setting;
    s.MidiIn2 = f.Input2Setting;
    s.Logfile = f.LogFileName();
    s.CaptureFile = f.Recorder->CaptureFileName;
    s.CaptureFolder = f.CaptureFolder;
    s.ExportFolder = f.HistoryWindow->ExportFolder;
    s.MsgFilter = MessageFilter;
    s.ChFilter = f.SlotFilter;
    s.HistoryLimitMiB = static_cast<std::uint32_t>(f.History->Store.LimitBytes() >> 20);
    s.Load(TIniFile(IniFileName));
    // Widened before the shift: 4096 MiB shifted by 20 in 32 bits would come out as 0.
    f.History->Store.SetLimitBytes(std::uint64_t{s.HistoryLimitMiB} << 20);

    // Only noted here: FormCreate sets the names and then starts running once Load has returned.
    f.Input1Setting = s.MidiIn1;
    f.Input2Setting = s.MidiIn2;
    f.RunningAtStart = s.Running;
    f.Recorder->Restore(s.CaptureFile, s.Recording, s.UnfinishedCaptures);
    // Settings from before the folder was kept: the folder of the capture recorded last.
    f.CaptureFolder = s.CaptureFolder.isEmpty() && !s.CaptureFile.isEmpty()
                          ? QFileInfo(s.CaptureFile).absolutePath()
                          : s.CaptureFolder;
    f.HistoryWindow->ExportFolder = s.ExportFolder;
    MessageFilter = s.MsgFilter;
    for (QCheckBox *box : f.GroupBoxFilter->findChildren<QCheckBox *>()) {
        const unsigned tag = box->property("Tag").toUInt();
        const bool checked = tag <= 255 && MessageFilterContains(tag);
        // setChecked does not emit clicked, so the handler wired to that signal is called by hand.
        if (box->isChecked() != checked) {
            box->setChecked(checked);
            f.OnMsgFilterClick(box);
        }
    }
    f.SlotFilter = s.ChFilter;
    for (QToolButton *b : f.SpeedButtonSlots) {
        const unsigned tag = b->property("Tag").toUInt();
        b->setChecked(tag <= 255 && FilterSetContains(f.SlotFilter, tag));
    }
    TWindowPlace place = ClampWindowGeometry(s.Place, f.ScreenSize());
    // Taken at another scale factor, the place may reach past the screen it lands on now.
    if (s.ScalePercent > 0 && s.ScalePercent != TSettingsKeeper::ScalePercentOf(&f)) {
        // screenAt gives null when the corner lies on no screen, such as a monitor since
        // unplugged; the window's own screen, then the primary one, stands in.
        const QScreen *on = QGuiApplication::screenAt({place.Left, place.Top});
        if (!on)
            on = f.screen() ? f.screen() : QGuiApplication::primaryScreen();
        if (on)
            place = FitOnScreen(place, on->availableGeometry(), f.minimumSize());
    }
    // move() takes the position with the window frame, as x() and y() give it in Save;
    // setGeometry() would shift the window by its frame.
    f.move(place.Left, place.Top);
    f.resize(place.Width, place.Height);
    // Shown once the window runs: the start goes on.
    if (const QString why = f.LogFile.ChooseAtStart(s.Logfile); !why.isEmpty())
        ReportUnhandledErrorLater(why);
}

void TFormSettings::Save(const TFormMain &f) {
    TMonitorSettings s;
    s.Place = {f.x(), f.y(), f.width(), f.height()};
    s.ScalePercent = TSettingsKeeper::ScalePercentOf(&f);
    s.MidiIn1 = f.Input1Name();
    s.MidiIn2 = f.Input2Name();
    s.Logfile = f.LogFileName();
    // FormClose saves before it stops the monitor and the recording; afterwards both flags would
    // be false and neither would resume at the next start.
    s.Running = f.Running;
    s.CaptureFile = f.Recorder->CaptureFileName;
    s.Recording = f.Recorder->Recording();
    s.UnfinishedCaptures = f.Recorder->UnfinishedCaptures;
    s.CaptureFolder = f.CaptureFolder;
    s.ExportFolder = f.HistoryWindow->ExportFolder;
    s.MsgFilter = MessageFilter;
    s.ChFilter = f.SlotFilter;
    s.HistoryLimitMiB = static_cast<std::uint32_t>(f.History->Store.LimitBytes() >> 20);
    TIniFile ini(IniFileName);
    // While maximized, minimized or full screen, the x, y and size taken above are not the
    // window's normal place, so Save is told.
    s.Save(ini, !(f.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)));
    ini.UpdateFile();
}
