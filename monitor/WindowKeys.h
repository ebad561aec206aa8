// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window sees keys before the focused control and leaves them to it: each key press is
// looked at once, where it is first delivered (the focus widget, or the window itself). A key that
// opened a dialog (F12, F11) may find the focus elsewhere when it goes on to the parents of the
// control that ignored it: the same press is never looked at twice.

class QEvent;
class QKeyEvent;
class QObject;
class QWidget;

class TWindowKeys {
public:
    explicit TWindowKeys(const QWidget *window) : Window_(window) {}

    // For every event the application delivers: the key press to look at now, or nullptr.
    const QKeyEvent *FirstDelivery(const QObject *watched, const QEvent *event);

private:
    const QWidget *const Window_;
    const QEvent *LookedAt_ = nullptr; // the key press looked at, until its release
};
