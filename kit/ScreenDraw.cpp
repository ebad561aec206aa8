// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenDraw.h"

#include "KitResources.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <algorithm>

// Shows drag figures from a list of figures kept by one layer widget per top-level window, and
// manages one application-wide override cursor. The static draw calls find or create the layer and
// pass a figure to Toggle, which adds or erases it and schedules a repaint. paintEvent then maps
// the stored screen coordinates to the layer and inverts what lies beneath. The event filter keeps
// the layer as large as its window and on top of new children.
QPoint KitDragPoint;

namespace {
int CurrentCursor = 0;
} // namespace

TScreenCanvas::TScreenCanvas(QWidget *window) : QWidget(window) {
    setObjectName(QStringLiteral("ScreenCanvas"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    hide();
}

TScreenCanvas *TScreenCanvas::Of(QWidget *context) {
    if (!context)
        return nullptr;
    return context->window()->findChild<TScreenCanvas *>(QString(), Qt::FindDirectChildrenOnly);
}

TScreenCanvas *TScreenCanvas::Obtain(QWidget *context) {
    if (!context)
        return nullptr;
    if (TScreenCanvas *c = Of(context))
        return c;
    return new TScreenCanvas(context->window());
}

void TScreenCanvas::DrawXorLine(QWidget *context, QPoint from, QPoint to) {
    if (TScreenCanvas *c = Obtain(context))
        c->Toggle({TScreenFigure::fkLine, from, to, {}, {}});
}

void TScreenCanvas::DrawFocusRect(QWidget *context, const QRect &rect, const QRect &clip) {
    // A band dragged up or left has negative sizes, which normalising turns positive. The clip
    // takes part in the comparison, so erasing needs the same clip as drawing.
    if (TScreenCanvas *c = Obtain(context))
        c->Toggle({TScreenFigure::fkFocusRect, {}, {}, rect.normalized(), clip});
}

std::vector<TScreenFigure> TScreenCanvas::Figures(QWidget *context) {
    TScreenCanvas *c = Of(context);
    return c ? c->FFigures : std::vector<TScreenFigure>{};
}

void TScreenCanvas::Toggle(const TScreenFigure &figure) {
    auto it = std::find(FFigures.begin(), FFigures.end(), figure);
    if (it != FFigures.end())
        FFigures.erase(it); // drawn twice: erased
    else
        FFigures.push_back(figure);
    if (FFigures.empty()) {
        hide();
        return;
    }
    // Siblings may have been raised since the last figure, and the filter does not see that, so
    // each showing restacks the layer.
    setGeometry(parentWidget()->rect());
    show();
    raise();
    update();
}

bool TScreenCanvas::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded && isVisible())
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void TScreenCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Difference with white inverts what lies beneath, like the inverting pen it stands for.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    // With the layer at screen (100, 50), a figure point at (130, 70) is painted at (30, 20).
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    for (const TScreenFigure &f : FFigures) {
        p.save();
        if (!f.Clip.isEmpty())
            p.setClipRect(f.Clip.translated(-origin));
        if (f.Kind == TScreenFigure::fkLine) {
            p.setPen(QPen(Qt::white, 1));
            p.drawLine(f.From - origin, f.To - origin);
        } else {
            QPen pen(Qt::white, 1, Qt::DotLine);
            p.setPen(pen);
            const QRect r = f.Rect.translated(-origin);
            // A one-pixel outline covers one pixel more than the size given to drawRect: a 10 by 5
            // rectangle is drawn as 9 by 4 to stay within itself.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        p.restore();
    }
}

void SetScreenCursor(int number) {
    if (number == CurrentCursor)
        return;
    // Qt stacks override cursors. Going 0, 5, 7, 0 pushes, replaces and pops once; pushing at
    // every change would leave a cursor behind.
    if (number == 0) {
        QApplication::restoreOverrideCursor();
    } else if (CurrentCursor == 0) {
        QApplication::setOverrideCursor(KitCursor(number));
    } else {
        QApplication::changeOverrideCursor(KitCursor(number));
    }
    CurrentCursor = number;
}

int ScreenCursor() {
    return CurrentCursor;
}
