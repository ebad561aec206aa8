// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsKeeper.h"

#include "ErrorReport.h"
#include "IniFile.h"
#include "InstallLayout.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {
// A window dragged or resized by hand sends a stream of events; its place is written once the
// stream has stopped for this long.
constexpr int kSettleMs = 500;
} // namespace

TSettingsKeeper::TSettingsKeeper(QWidget *window)
    : QObject(window), TimerPlaceSettled(new QTimer(this)), Window_(window) {
    TimerPlaceSettled->setSingleShot(true);
    TimerPlaceSettled->setInterval(kSettleMs);
    connect(TimerPlaceSettled, &QTimer::timeout, this, [this] { SavePlace(); });
    window->installEventFilter(this);
}

int TSettingsKeeper::ScalePercentOf(const QWidget *window) {
    return static_cast<int>(std::lround(window->devicePixelRatioF() * 100));
}

void TSettingsKeeper::Arm(const TWindowPlace &placed) {
    Saved_ = placed;
    Armed_ = true;
}

void TSettingsKeeper::Disarm() {
    Armed_ = false;
    TimerPlaceSettled->stop();
}

template <class F> void TSettingsKeeper::Write(F &&change) {
    if (!Armed_)
        return;
    // A file that cannot be written is said once; the values still go out at shutdown.
    GuardedOnce(ErrorShown_, [&] {
        TIniFile ini(IniFileName);
        change(ini);
        ini.UpdateFile();
    });
}

void TSettingsKeeper::SaveInputs(const QString &midiIn1, const QString &midiIn2) {
    Write([&](TIniFile &ini) { TMonitorSettings::SaveInputs(ini, midiIn1, midiIn2); });
}

void TSettingsKeeper::SaveRunning(bool running) {
    Write([&](TIniFile &ini) { TMonitorSettings::SaveRunning(ini, running); });
}

void TSettingsKeeper::SavePlace() {
    // Only the normal place: a maximized window keeps the one saved before, as at shutdown.
    if (Window_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    const TWindowPlace now{Window_->x(), Window_->y(), Window_->width(), Window_->height()};
    if (now == Saved_)
        return;
    Write([&](TIniFile &ini) { TMonitorSettings::SavePlace(ini, now, ScalePercentOf(Window_)); });
    if (Armed_)
        Saved_ = now;
}

bool TSettingsKeeper::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Window_ && Armed_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        TimerPlaceSettled->start();
    return QObject::eventFilter(watched, event);
}
