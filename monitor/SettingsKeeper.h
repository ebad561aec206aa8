// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes what the user changes to the settings file as it changes, so that a crash loses none of
// it: the two inputs, whether the monitor runs, and the window's normal place and size once a move
// or resize has settled. Everything else is written at shutdown, which also writes these again.
//
// The keeper is quiet until Arm (start-up has read the settings: its own forced steps change
// nothing) and again after Disarm (shutdown saves first and then stops the monitor).

#include "MonitorSettings.h"

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

class TSettingsKeeper : public QObject {
public:
    // Watches window's moves and resizes; the settings file is IniFileName, read at each write.
    explicit TSettingsKeeper(QWidget *window);

    // placed: the place start-up gave the window, which needs no writing.
    void Arm(const TWindowPlace &placed);
    void Disarm();

    void SaveInputs(const QString &midiIn1, const QString &midiIn2);
    void SaveRunning(bool running);

    // Waits for the window to stand still before its place is written.
    QTimer *const TimerPlaceSettled;

    // The scale factor of the screen the window is on, in percent (100 without scaling).
    static int ScalePercentOf(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <class F> void Write(F &&change);
    void SavePlace();

    QWidget *const Window_;
    bool Armed_ = false;
    bool ErrorShown_ = false;
    TWindowPlace Saved_; // the normal place the file holds
};
