// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// Passes on a key press only at the widget that gets it first and remembers that event, so the
// same press gives nullptr when it travels on to parent widgets.
const QKeyEvent *TWindowKeys::FirstDelivery(const QObject *watched, const QEvent *event) {
    // A later press may reuse the address, so it is forgotten at the release.
    if (event->type() == QEvent::KeyRelease)
        LookedAt_ = nullptr;
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || event == LookedAt_)
        return nullptr;
    const auto *w = static_cast<const QWidget *>(watched);
    const QWidget *focus = QApplication::focusWidget();
    const bool first = (focus && focus->window() == Window_) ? w == focus : w == Window_;
    if (!first || w->window() != Window_)
        return nullptr;
    LookedAt_ = event;
    return static_cast<const QKeyEvent *>(event);
}
